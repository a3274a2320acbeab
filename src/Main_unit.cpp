// The main window's life: construction, the reader thread's start, the exit save.

#include "src/Main_unit.h"

#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cstring>

#include "platform/app_path.h"
#include "src/TellUser.h"
#include "ui_TNIVRA_MainForm.h"

TNIVRA_MainForm* NIVRA_MainForm = nullptr;

namespace {

constexpr int kTimer1IntervalMs = 250;
constexpr int kSettingsPageIndex = 1;  // TabSheet2
constexpr int kExitErrorBoxMs = 10000;
const QColor kDarkShadow(0x40, 0x40, 0x40);  // the panels' and fixed cells' dark grey
const QColor kGridLine(0x80, 0x80, 0x80);

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

void ShowExitErrorBox(const std::string& message, int timeoutMs, const QString& styleSheet) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Marlek trip computer"),
                  QString::fromStdString(message), QMessageBox::Ok);
  box.setStyleSheet(styleSheet);
  QTimer::singleShot(timeoutMs, &box, &QMessageBox::accept);
  box.exec();
}

namespace {

// The given part, or one made by `make` and kept in `own`.
template <typename T, typename Make>
T& GivenOrOwn(T* given, std::unique_ptr<T>& own, Make make) {
  if (given) return *given;
  own = make();
  return *own;
}

}  // namespace

TNIVRA_MainForm::TNIVRA_MainForm(QWidget* owner, TMainFormEnvironment environment)
    : QWidget(owner),
      ui(std::make_unique<Ui::TNIVRA_MainForm>()),
      device_(GivenOrOwn(environment.device, ownDevice_,
                         [] { return std::make_unique<platform::PosixSerialDevice>(); })),
      clock_(environment.clock ? *environment.clock : platform::SystemClock()),
      random_(GivenOrOwn(environment.random, ownRandom_,
                         [] { return std::make_unique<platform::SystemRandom>(); })),
      settingsPath_(environment.settingsPath.empty() ? platform::SettingsFilePath()
                                                     : environment.settingsPath),
      showExitError_(environment.showExitError
                         ? std::move(environment.showExitError)
                         : [this](const std::string& message) {
                             // Shown while the window is destroyed, so no child of it:
                             // the box gets a copy of the window's look.
                             ShowExitErrorBox(message, kExitErrorBoxMs, styleSheet());
                           }),
      report_(environment.report ? std::move(environment.report) : TellUser) {
  NIVRA_MainForm = this;
  SetUpControls();
  LoadSettings();  // the caption is set between reading the port name and the rest
  StartReadThread();
  BindTripStats(stats, liveData);
  const SettingsEdits edits = SettingsEditTexts(CurrentSettings());
  ui->Edit1->setText(QString::fromStdString(edits.edit1));
  ui->Edit2->setText(QString::fromStdString(edits.edit2));
  ui->Edit3->setText(QString::fromStdString(edits.edit3));
  for (QLineEdit* edit : {ui->Edit1, ui->Edit2, ui->Edit3}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { SettingsEditChange(); });
  }
  SetupStatsTable(*sg1Grid_);
  liveData.currentCounter = {};
  // TabSheet4 needs no double buffering of its own: Qt composes every widget off-screen.
  gauges.CreateGauges(pbGaugesCanvas_.get(), ui->pbGauges->width(), ui->pbGauges->height());
  // Qt lays the pages out only once they are shown; the paint box's first resize then places
  // the gauges for its real size, before anything is painted.
  show();
  CentreOnScreen();
  SaveAtProcessExitFromNowOn();
}

// The form file's controls, and what the form file cannot hold: the hidden settings tab, the
// timer, the handlers, the adapters of the grid and the paint box.
void TNIVRA_MainForm::SetUpControls() {
  ui->setupUi(this);
  ui->PageControl1->setTabVisible(kSettingsPageIndex, false);
  ui->PageControl1->setTabEnabled(kSettingsPageIndex, false);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimer1IntervalMs);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();

  connect(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ui->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(ui->Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(ui->Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

  sg1Grid_ = std::make_unique<platform::QtStringGrid>(*ui->sg1, kDarkShadow, kGridLine);
  ShowValuePanelFaces();

  ui->pbGauges->ensurePolished();
  pbGaugesCanvas_ = std::make_unique<platform::QtCanvas>(ui->pbGauges->font());
  ui->pbGauges->onPaint = [this] { pbGaugesPaint(); };
  // The box follows the window, but a page that is not in front is laid out only when it is
  // brought to the front: its own resize is the one that always comes.
  ui->pbGauges->onResize = [this] { FormResize(); };
}

// The panels' face is set in their palette: a background in the style sheet would derive the
// bevels' light and dark from the face, and they would hardly show. So the bevels keep the
// platform's light and dark, like the bottom bar's.
void TNIVRA_MainForm::ShowValuePanelFaces() {
  for (QLabel* label : findChildren<QLabel*>()) {
    if (!label->property("valuePanel").toBool()) continue;
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, kDarkShadow);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
  }
}

// The whole window, frame included, in the middle of the screen's work area.
void TNIVRA_MainForm::CentreOnScreen() {
  const QScreen* shownOn = screen();
  if (!shownOn) return;
  QRect frame = frameGeometry();
  frame.moveCenter(shownOn->availableGeometry().center());
  move(frame.topLeft());
}

void TNIVRA_MainForm::LoadSettings() {
  Settings settings;
  loaded_ = LoadSettingsFile(settingsPath_, settings, liveData);
  countersLoaded_ = loaded_.error == 0;
  if (!loaded_.historyPath.empty()) history_ = std::make_unique<HistoryFile>(loaded_.historyPath);
  if (!countersLoaded_) {
    report_("cannot read " + settingsPath_ + " (" + Reason(loaded_.error) +
            "); counting from zero, to be added to the counters stored there once it can be read");
  }
  comPort = settings.comPort;
  setWindowTitle(QStringLiteral("Marlek trip computer"));
  injectorFlow = settings.injectorFlow;
  speedPulses = settings.speedPulses;
  cylinders = settings.cylinders;
  demoMode = settings.demoMode;
  literCost = settings.literCost;
  tankVolume = settings.tankVolume;
}

// The thread has not started while it is seeded, so no lock is needed.
void TNIVRA_MainForm::StartReadThread() {
  readThread = std::make_unique<TReadThread>(this, device_, clock_, random_);
  readThread->demoMode = demoMode;
  readThread->liveData = liveData;
  readThread->portName = comPort;
  dataReady = false;
  readThread->Resume();
}

// Runs the parse of the exit save; in practice never, since the boxes cannot be reached.
void TNIVRA_MainForm::SettingsEditChange() {
  Settings settings = CurrentSettings();
  ParseSettingsEdits({ui->Edit1->text().toStdString(), ui->Edit2->text().toStdString(),
                      ui->Edit3->text().toStdString()},
                     settings);
  injectorFlow = settings.injectorFlow;
  speedPulses = settings.speedPulses;
  cylinders = settings.cylinders;
}

Settings TNIVRA_MainForm::CurrentSettings() const {
  Settings settings;
  settings.comPort = comPort;
  settings.injectorFlow = injectorFlow;
  settings.speedPulses = speedPulses;
  settings.cylinders = cylinders;
  settings.demoMode = demoMode;
  settings.literCost = literCost;
  settings.tankVolume = tankVolume;
  return settings;
}

// Terminate also releases a paused thread, so the wait cannot hang on a suspended machine's
// poller. The counters are saved from the thread's master copy once it has ended: it holds
// every increment and every reset, also those no refresh tick has shown yet.
TNIVRA_MainForm::~TNIVRA_MainForm() {
  Timer1->stop();  // a message box of the exit save runs the event loop: no tick after this
  readThread->Terminate();
  SettingsEditChange();
  gauges.DestroyGauges();
  readThread->WaitFor();
  SaveAtExit(readThread->liveData, !shutdownRequested_);
  NoSaveAtProcessExit();
  readThread.reset();
  if (NIVRA_MainForm == this) NIVRA_MainForm = nullptr;
}

void TNIVRA_MainForm::CloseForShutdown() {
  shutdownRequested_ = true;
  close();
}

// Every failure counts as a refused save: nothing may escape the exit path.
void TNIVRA_MainForm::SaveAtExit(const LiveData& master, bool mayShowBox) {
  if (history_ && history_->PendingRows() != 0) {
    const std::size_t rows = history_->PendingRows();
    if (const int error = history_->Write(); error != 0) {
      report_("Unable to write to " + history_->Path() + ": " + Reason(error) +
              "; the history loses " + std::to_string(rows) + (rows == 1 ? " row" : " rows"));
    }
  }
  const std::string refused = "Unable to write to " + settingsPath_;
  std::string reason;
  try {
    LiveData stored;
    SaveMainAndCounterSections(settingsPath_, CurrentSettings(), loaded_,
                               CountersForSave(master, stored));
    return;
  } catch (const platform::IniWriteError& error) {
    reason = Reason(error.error());
  } catch (const std::exception& error) {
    reason = error.what();
  } catch (...) {
    reason = Reason(0);
  }
  report_(refused + ": " + reason + "; the settings and counters of this run are not saved");
  if (mayShowBox) showExitError_(refused);
}

LiveData TNIVRA_MainForm::CountersForSave(const LiveData& held, LiveData& stored) const {
  if (countersLoaded_) return held;
  if (const int error = ReadStoredCounters(settingsPath_, stored); error != 0) {
    throw platform::IniWriteError(settingsPath_, error);
  }
  LiveData sum = held;
  AddStoredCounters(sum, stored, readThread->tripCleared, readThread->tankCleared);
  return sum;
}

// After the first save that could read the file: from here on the program counts on from the
// sums it wrote, in the reader's master copy and in the window's.
void TNIVRA_MainForm::AdoptStoredCounters(const LiveData& stored) {
  const bool tripCleared = readThread->tripCleared;
  const bool tankCleared = readThread->tankCleared;
  {
    lib::Locker lock(&mainLock);
    AddStoredCounters(readThread->liveData, stored, tripCleared, tankCleared);
  }
  AddStoredCounters(liveData, stored, tripCleared, tankCleared);
  countersLoaded_ = true;
  report_(settingsPath_ + " can be read now: this run's counters were added to those stored there");
}

void TNIVRA_MainForm::resizeEvent(QResizeEvent*) { FormResize(); }

void TNIVRA_MainForm::FormResize() {
  gauges.LayoutGauges(ui->pbGauges->width(), ui->pbGauges->height());
}

void TNIVRA_MainForm::pbGaugesPaint() {
  QPainter painter(ui->pbGauges);
  pbGaugesCanvas_->Begin(painter);
  gauges.PaintGauges();
  pbGaugesCanvas_->End();
}
