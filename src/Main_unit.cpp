// The main window's life: construction, the reader thread's start, the exit save.

#include "src/Main_unit.h"

#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "platform/app_path.h"
#include "platform/qt_messages_qt.h"
#include "src/TellUser.h"
#include "ui_TNIVRA_MainForm.h"

TNIVRA_MainForm* NIVRA_MainForm = nullptr;

namespace {

constexpr int kTimer1IntervalMs = 250;
constexpr int kSettingsPageIndex = 1;  // TabSheet2
constexpr int kExitErrorBoxMs = 10000;
const QColor kDarkShadow(0x40, 0x40, 0x40);  // the panels' and fixed cells' dark grey
const QColor kGridLine(0x80, 0x80, 0x80);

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
      showExitError_(environment.showExitError
                         ? std::move(environment.showExitError)
                         : [this](const std::string& message) {
                             // Shown while the window is destroyed, so no child of it:
                             // the box gets a copy of the window's look.
                             ShowExitErrorBox(message, kExitErrorBoxMs, styleSheet());
                           }),
      report_(environment.report ? std::move(environment.report) : TellUser),
      store_(std::make_unique<CounterStore>(environment.settingsPath.empty()
                                                ? platform::SettingsFilePath()
                                                : environment.settingsPath,
                                            report_)) {
  NIVRA_MainForm = this;
  SetUpControls();
  LoadSettings();  // the caption is set between reading the port name and the rest
  SetUpFuelLogPage();
  StartReadThread();
  BindTripStats(stats, liveData);
  FillSettingsEdits();
  for (QLineEdit* edit : {ui->Edit1, ui->Edit2, ui->Edit3}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { SettingsEditChange(); });
  }
  SetupStatsTable(*sg1Grid_);
  liveData.currentCounter = {};
  // TabSheet4 needs no double buffering of its own: Qt composes every widget off-screen.
  gauges.CreateGauges(pbGaugesCanvas_.get(), ui->pbGauges->width(), ui->pbGauges->height());
  // Qt lays the pages out only once they are shown; the paint box's first resize then places
  // the gauges for its real size, before anything is painted.
  if (environment.fullScreen) {
    // The screen's size also without a window manager to act on the full-screen state, as on
    // an X server started for this program alone.
    if (const QScreen* shownOn = screen()) setGeometry(shownOn->geometry());
    showFullScreen();
  } else {
    show();
    CentreOnScreen();
  }
  // Qt ends the process when the display connection breaks: the exit save runs first, from
  // whichever thread Qt says it on.
  platform::OnDisplayLost([store = store_.get()] { store->SaveAtExit(); });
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
  // The window's black (its style sheet) is behind the gauges; painted by the box itself, it
  // spares repainting the window behind the box on each of the four paints a second.
  ui->pbGauges->FillOwnBackground(Qt::black);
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
  store_->Load(settings, liveData);
  comPort = settings.comPort;
  setWindowTitle(QStringLiteral("Marlek trip computer"));
  UseSettings(settings);
}

// Every setting but the port, which only the reader may change once it runs.
void TNIVRA_MainForm::UseSettings(const Settings& settings) {
  injectorFlow = settings.injectorFlow;
  speedPulses = settings.speedPulses;
  cylinders = settings.cylinders;
  demoMode = settings.demoMode;
  literCost = settings.literCost;
  tankVolume = settings.tankVolume;
}

void TNIVRA_MainForm::FillSettingsEdits() {
  const SettingsEdits edits = SettingsEditTexts(CurrentSettings());
  ui->Edit1->setText(QString::fromStdString(edits.edit1));
  ui->Edit2->setText(QString::fromStdString(edits.edit2));
  ui->Edit3->setText(QString::fromStdString(edits.edit3));
}

// The thread has not started while it is seeded, so no lock is needed.
void TNIVRA_MainForm::StartReadThread() {
  readThread = std::make_unique<TReadThread>(this, device_, clock_, random_);
  readThread->demoMode = demoMode;
  readThread->liveData = liveData;
  readThread->portName = comPort;
  // The reader's own thread saves: nothing more is counted until data returns.
  readThread->onLinkDown = [store = store_.get()] { store->SaveNow(); };
  store_->Attach(&readThread->liveData);
  store_->SetSettings(CurrentSettings());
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
  store_->SetSettings(CurrentSettings());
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
// poller. The store saves from the thread's master copy once it has ended: it holds every
// increment and every reset, also those no refresh tick has shown yet.
TNIVRA_MainForm::~TNIVRA_MainForm() {
  platform::OnDisplayLost({});  // waits for a display-lost save under way
  Timer1->stop();  // a message box of the exit save runs the event loop: no tick after this
  readThread->Terminate();
  SettingsEditChange();
  gauges.DestroyGauges();
  readThread->WaitFor();
  if (const std::optional<std::string> refused = store_->SaveAtExit()) {
    if (!shutdownRequested_) showExitError_(*refused);
  }
  readThread.reset();
  if (NIVRA_MainForm == this) NIVRA_MainForm = nullptr;
}

void TNIVRA_MainForm::CloseForShutdown() {
  shutdownRequested_ = true;
  close();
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
