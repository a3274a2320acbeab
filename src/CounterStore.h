#pragma once
// The counter store: everything about keeping the four stored counters (Total, Trip, Traffic,
// Tank) and the history of cleared counters for the whole run. It knows the settings file's
// path, what the load found (or that it failed, and the stored counters are still to be
// adopted), the history file and its rows not yet written, and it makes every save: the
// periodic one, a command's clear with its row, the save when the link goes down, and the exit
// save, which is also the save when the display is lost.
//
// Every save copies the counters from the reader's master copy under mainLock, so it holds
// every increment and every clear, also those no refresh tick has shown yet.
//
// Any thread may call any member. The store has one mutex of its own, held for a whole
// operation; mainLock is taken inside it, briefly, and never the other way round. It never
// calls the window: what the window should show it hands out through the Take* members.

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/Data.h"
#include "src/FuelLog.h"
#include "src/History.h"
#include "src/LiveData.h"

enum class ClearedCounter { Trip, Tank };

class CounterStore {
 public:
  // `report` is told the lines for stderr (any thread).
  CounterStore(std::string settingsPath, std::function<void(const std::string& line)> report);
  ~CounterStore();
  CounterStore(const CounterStore&) = delete;
  CounterStore& operator=(const CounterStore&) = delete;

  const std::string& SettingsPath() const { return settingsPath_; }

  // At start, before the reader exists: reads section Main, the four counters and [History].
  // A missing file gives the defaults and creates nothing. One that cannot be read gives the
  // defaults and zero counters, is told in one line, and is read again by RetryLoad.
  void Load(Settings& settings, LiveData& counters);
  // The reader's master copy, which the saves copy and the clears change, under mainLock. Not
  // owned; null detaches it (no save copies it after that).
  void Attach(LiveData* master);
  // The settings the exit save writes, whenever the window's change.
  void SetSettings(const Settings& settings);

  // True while the load has failed and no read of the file has succeeded since.
  bool LoadPending() const;
  // After a failed load: reads the file again. Once it reads, its settings and [History] take
  // effect (TakeLateSettings) and its stored counters are added to the master copy, once.
  // True when it read now.
  bool RetryLoad();
  // The settings of a file that could be read only late; once.
  std::optional<Settings> TakeLateSettings();
  // True once after the master counters changed other than by counting (a clear, the
  // adoption of the stored counters): the window then shows them without waiting for data.
  bool TakeCountersChanged();
  // The text of a box for a refused save or history append, once per run of refusals.
  std::optional<std::string> TakeRefusalToShow();

  // The periodic save. True when the counters are in the file.
  bool SavePeriodic();
  // A driver's command: clears the counter in the master copy, appends the row of the counter
  // it cleared to the history (when one is kept), and saves the counters at once. A counter
  // that had counted nothing (no distance, no injector time, no hours) is cleared and saved
  // but gives no row. With each row, the Total counter's km go to the companion file.
  void Clear(ClearedCounter counter, std::time_t now);

  // The fuel log's side of the store: for the window (UI thread) and the program's listener.
  // True when the settings name a history file, and so a companion file beside it.
  bool KeepsHistory() const;
  // The time text of the latest tank row (this run's, or the history file's last); empty when
  // there is none or no history is kept.
  std::optional<std::string> LastTankTime() const;
  // Appends a record to the companion file, after any still waiting. 0 when it is on disk;
  // otherwise the system's reason: it stays queued and is tried again with every save, and the
  // refusal is shown once (TakeRefusalToShow). A refused companion never holds back the
  // history's rows. EINVAL, with nothing queued, when no history is kept or the record would
  // not read back (pumped litres not above 0, a figure that is no finite number).
  int RecordPump(const PumpRecord& record);
  int RecordCalibration(const CalibrationRecord& record);
  // Both files as they are on disk now; the companion records still queued count too. Empty,
  // with no error, when no history is kept.
  FuelLogRead ReadFuelLog() const;
  // The counters saved now: the link went down, so nothing more is counted for a while.
  bool SaveNow();
  // The last save of the run: the settings the program changed and the counters, and history
  // rows still refused kept for the next run. Every save after it does nothing, so it runs
  // once however often the exit is reached (the display lost, then the destructor). Empty
  // when saved (or already saved); else the refusal ("Unable to write to PATH"), which has
  // been told on stderr with its reason.
  std::optional<std::string> SaveAtExit();

  // A calibration the driver applied: `injVol` (cm³ per minute) written to the settings file
  // at once with the counters, and in force for the saves and rows that follow. Empty when
  // saved; else the refusal ("Unable to write to PATH: reason"), and nothing changed. Refused
  // while the settings file could not be read, and after the exit save. The fuel log's record
  // of it is the caller's (RecordCalibration).
  std::optional<std::string> ApplyInjectorFlow(double injVol);

  // Where rows still refused at exit wait for the next run: beside the settings file.
  static std::string PendingHistoryPath(const std::string& settingsPath);
  // The same for the companion file's records.
  static std::string PendingFuelPath(const std::string& settingsPath);

 private:
  bool SaveLocked(bool withMain, std::string& reason);
  bool WriteSettingsFileLocked(const std::function<int(const LiveData&)>& write,
                               std::string& reason);
  int AdoptLocked();
  LiveData MasterCountersLocked() const;
  void OpenHistoryLocked(const std::string& path);
  void WriteHistoryLocked(const HistoryRow* row = nullptr);
  int WriteFuelLocked(const FuelRecord* record = nullptr);
  void KeepPendingAtExitLocked(HistoryFile& file, const std::string& pendingPath);
  void NoteRefusalLocked(bool refused, const std::string& reason);
  void NoteHistoryNoticeLocked();

  const std::string settingsPath_;
  const std::function<void(const std::string&)> report_;

  mutable std::mutex mutex_;  // guards everything below
  LiveData* master_ = nullptr;
  Settings settings_;
  LoadedSettingsFile loaded_;
  bool loadPending_ = false;
  bool tripCleared_ = false;  // the driver cleared it during this run
  bool tankCleared_ = false;
  bool final_ = false;        // the exit save has run
  std::unique_ptr<HistoryFile> history_;  // null: the settings name no history file
  std::unique_ptr<HistoryFile> fuel_;     // the companion file; null exactly when history_ is
  std::optional<std::string> lastTankTime_;  // of the tank row this run made last
  std::optional<Settings> lateSettings_;
  bool countersChanged_ = false;
  bool saveFailing_ = false;
  bool historyFailing_ = false;
  bool fuelFailing_ = false;
  bool folderFlushFailing_ = false;
  std::optional<std::string> refusalToShow_;
};
