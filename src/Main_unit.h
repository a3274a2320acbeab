#pragma once
// The main window: the pages "Текущие" (value panels), "Таблица" (statistics), "Приборы"
// (gauges), and "Журнал" (the fuel log) only with [History] file set, over a bottom bar with
// the status line and the two driver's commands. It starts and owns the reader thread,
// refreshes the display every 250 ms, keeps the counters through its counter store (saved about
// once a minute, after each command, when the link goes down and at exit), and stops and restarts polling around the machine's sleep. Only the user-interface
// thread touches it; the reader thread reaches it only through its two notifications, which
// write the TLinkView fields while the reader waits, and another thread reaches only the store.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/canvas_qt.h"
#include "platform/random.h"
#include "platform/serial_port.h"
#include "platform/string_grid_qt.h"
#include "platform/tick.h"
#include "src/CounterStore.h"
#include "src/Data.h"
#include "src/GaugePage.h"
#include "src/ReadThread.h"

namespace Ui {
class TNIVRA_MainForm;
}
class FuelLogPage;
class QLabel;
class QMessageBox;
class QTimer;

// A window message: identifier, word parameter, long parameter, result.
struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

constexpr uint32_t WM_POWERBROADCAST = 536;
constexpr uintptr_t PBT_APMQUERYSUSPEND = 0;   // the machine is about to sleep
constexpr uintptr_t PBT_APMRESUMESUSPEND = 7;  // the machine has woken up

// What the window runs on. An empty member takes the program's own: the serial port, the
// system clock, the random bytes of demo mode, nivra.ini beside the executable, a message box
// for an exit save that the system refused (ShowExitErrorBox), and stderr for what the user
// is told in a line.
struct TMainFormEnvironment {
  platform::SerialDevice* device = nullptr;  // not owned; must outlive the window
  platform::Clock* clock = nullptr;          // not owned; must outlive the window
  platform::RandomSource* random = nullptr;  // not owned; must outlive the window
  std::string settingsPath;
  std::function<void(const std::string& message)> showExitError;
  std::function<void(const std::string& line)> report;
  bool fullScreen = false;  // shown filling the screen, without a frame; else centred
};

// The box for a refused exit save of a window the user closed: it waits for a click, or
// closes itself after `timeoutMs`. It takes the look `styleSheet` gives (the window's).
void ShowExitErrorBox(const std::string& message, int timeoutMs, const QString& styleSheet = {});

class TNIVRA_MainForm : public QWidget, public TLinkView {
 public:
  // Loads the settings and counters, starts the reader thread, and shows the window centred
  // on the screen (or filling it, when the environment asks) with the gauge page in front.
  explicit TNIVRA_MainForm(QWidget* owner = nullptr, TMainFormEnvironment environment = {});
  // Stops the reader thread (also a paused one), then saves the settings and the reader's
  // counters in one save, unless the display-lost save has made it already. A refused save is
  // reported in a line and, when the user closed the window, also in a box.
  ~TNIVRA_MainForm() override;

  // Closes the window for a shutdown of the session: the exit path then shows no box.
  void CloseForShutdown();

  // The handlers the form wires to its controls.
  void FormResize();
  void pbGaugesPaint();
  void Timer1Timer();
  // Each saves the counters at once, and with [History] file set also appends the counter it
  // clears to that file; the screen shows the cleared counter on the next tick. With the
  // history, the fuel log page shows the new row, and after a refuel it offers the pump's
  // figures (its tab marked until they are entered or skipped).
  void Button1Click();  // "СБРОС": clears the Trip counter
  void Button2Click();  // "ЗАПРАВКА": clears the Tank counter
  void Button3Click();  // "suspend"
  void Button4Click();  // "resume"
  void SettingsEditChange();

  // A new inj_vol (cm³ per minute), from the fuel log's suggestion or nivra-history --apply:
  // in force at once and in its edit box, saved to the settings file at once, and, with
  // [History] file set, recorded in the fuel log with the value it replaces and the `tanks`
  // it rests on (0: set by hand). False with the reason in `refusal`, and nothing changed, for
  // a value that is no positive number, a factor new/current outside kMinCalibrationFactor to
  // kMaxCalibrationFactor, or a save that was refused.
  bool ApplyCalibration(double newInjVol, std::string& refusal, std::int32_t tanks = 0);

  // WM_POWERBROADCAST goes to WMPowerBroadcast; the window has no other messages.
  void Dispatch(TMessage& message);
  // True while no read cycle is under way: the reader thread is parked by a suspend, or gone.
  bool PollingStopped() const {
    return !readThread || readThread->Parked() || readThread->Finished();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend struct TNIVRA_MainFormInspector;  // the window's tests read the private state

  void SetUpControls();
  void ShowValuePanelFaces();
  void CentreOnScreen();
  void LoadSettings();
  void StartReadThread();
  void WMPowerBroadcast(TMessage& message);
  void SuspendPolling();
  void ResumePolling();

  // The refresh tick's parts.
  bool ShowLinkStatus();  // true on a fresh tick
  void ShowLinkDownReason();  // the status line's tooltip
  void ShowFreshData();
  void ShowGaugeValues(double litresPerHour, double litresPer100Km);
  void ShowPanels(double litresPerHour, double litresPer100Km, double rangeKm);
  void CountTowardsSave();
  void RetryLoadNowAndThen();
  void TakeLateSettings();
  bool TakeCountersFromReader();
  void ShowNewRefusal();
  void ShowSaveError(const std::string& message);

  // The fuel log page, with [History] file set (Main_unit_fuel_log.cpp).
  void SetUpFuelLogPage();
  void ReloadFuelLog();
  void OfferPumpEntry();
  void ShowFuelLogTab();

  Settings CurrentSettings() const;
  void UseSettings(const Settings& settings);
  void FillSettingsEdits();

  std::unique_ptr<Ui::TNIVRA_MainForm> ui;
  QTimer* Timer1 = nullptr;  // owned by the window, as its child

  std::unique_ptr<platform::SerialDevice> ownDevice_;
  std::unique_ptr<platform::RandomSource> ownRandom_;
  platform::SerialDevice& device_;
  platform::Clock& clock_;
  platform::RandomSource& random_;
  std::function<void(const std::string&)> showExitError_;
  std::unique_ptr<platform::QtStringGrid> sg1Grid_;
  std::unique_ptr<platform::QtCanvas> pbGaugesCanvas_;  // outlives the gauges that draw on it
  std::function<void(const std::string&)> report_;
  // The counters' keeping: outlives the reader, whose master copy it saves.
  std::unique_ptr<CounterStore> store_;
  uint32_t ticksSinceLoadRetry_ = 0;
  bool shutdownRequested_ = false;
  QMessageBox* saveErrorBox_ = nullptr;  // owned by the window, as its child
  FuelLogPage* fuelLogPage_ = nullptr;  // a page of PageControl1; null without a history

  bool demoMode = false;
  std::string comPort;
  int32_t speedPulses = 0;
  int32_t cylinders = 0;
  double injectorFlow = 0;
  double literCost = 0;
  double tankVolume = 0;
  std::unique_ptr<TReadThread> readThread;
  // liveData, dataReady and linkStatus are the TLinkView fields.
  TripStatsRows stats{};
  TGaugePage gauges;  // gaugeRpm, gaugeSpeed, gaugeCoolant, gaugeBattery, gaugeConsumption,
                      // gaugeLoad
};

// The one main window, set as soon as its construction begins.
extern TNIVRA_MainForm* NIVRA_MainForm;

// Refresh ticks since the last counter save.
extern uint32_t saveTickCount;
