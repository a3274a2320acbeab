#include "src/Application.h"

#include <QMessageBox>
#include <QSocketNotifier>
#include <QWindow>

#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <memory>
#include <utility>

#include "platform/app_path.h"
#include "platform/bus_subscription_qt.h"
#include "platform/folder_lock.h"
#include "platform/power_events_qt.h"
#include "platform/printable_text.h"
#include "platform/raise_request.h"
#include "platform/signals_qt.h"
#include "platform/single_instance.h"
#include "platform/thread.h"
#include "src/Application_display.h"
#include "src/CalibrationRequest.h"
#include "src/CommandLine.h"
#include "src/Main_unit.h"
#include "src/TellUser.h"

namespace {

const char* const kTitle = "Marlek trip computer";
// How long a second start waits for the running copy to take its request: a copy whose event
// loop hangs must not hold the start.
constexpr int kRaiseAnswerMs = 1000;

// Queued for the main thread, so it runs from the event loop however the loop was entered.
void WakeForSynchronize() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, [] { platform::CheckSynchronize(); }, Qt::QueuedConnection);
  }
}

// The form is laid out in pixels: the desktop's resolution does not scale the window, and the
// style's frames, margins and bars keep their sizes at 96 dpi; the form's fonts are given in
// pixels. The screens keep the logical resolution Qt finds on the desktop (QT_FONT_DPI, else
// Xft.dpi on X11, else 96), so that the gauges' texts, given in points, are drawn at the
// resolution of the screen the window is on. A scale the user asks for (QT_SCALE_FACTOR)
// still applies. Qt reads these when the application object is made.
int& AtTheFormsResolution(int& argc) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  return argc;
}

// The exception's text escaped: it may carry a path or a value from the settings file.
std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return platform::Printable(e.what());
  } catch (...) {
    return {};
  }
}

void ShowInBox(const std::string& message) {
  QMessageBox::critical(nullptr, QString::fromUtf8(kTitle), QString::fromStdString(message));
}

// One line: which process runs already, and from which settings file.
void SayAlreadyRunning(pid_t pid) {
  if (pid <= 0) {
    TellUser("already running; this start ends");
    return;
  }
  const std::optional<std::string> settings = platform::SettingsFilePathOf(pid);
  const std::string where = settings ? ", settings file " + platform::Printable(*settings) : "";
  TellUser("already running as process " + std::to_string(pid) + where + "; this start ends");
}

// Asks the running copy to bring its window to the front. What it answers does not change the
// line: a copy that does not listen or answer is left as it is.
void AskTheRunningCopyToRaise(const platform::SingleInstance& instance) {
  platform::RequestRaise(platform::RaiseSocketPathBeside(instance.path()), kRaiseAnswerMs);
}

// Listens for a second start, beside the lock this copy holds. Without the socket the trip
// computer still runs; a second start then only says that it ends.
void ListenForSecondStarts(platform::RaiseListener& listener) {
  if (const int error = listener.Listen(); error != 0) {
    TellUser("a second start cannot bring this window to the front: " +
             platform::Printable(listener.path()) + ": " + std::strerror(error));
  }
}

// Minimised by the desktop: clearing that state maps the window again, full screen or
// maximised as it was. Unmapped without Qt's knowing (no window manager took part): shown
// anew. Under Wayland the compositor decides: without an activation token from the user's own
// click it may refuse the focus, and the window then at most asks for attention.
void BringToFront(QWidget& window) {
  if (window.isMinimized()) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  } else if (window.windowHandle() != nullptr && !window.windowHandle()->isExposed()) {
    window.hide();
  }
  window.show();
  window.raise();
  window.activateWindow();
}

// The answer to a request on the second-start socket: nivra-history's calibration, applied by
// the window when it is meant for this copy's settings file; anything else is a raise.
std::string AnswerRequest(const std::string& line, TNIVRA_MainForm* form,
                          const std::string& settingsPath) {
  if (!line.starts_with("calibrate ")) {
    if (form) BringToFront(*form);
    return "ok";
  }
  const std::optional<CalibrationRequest> request = ParseCalibrationRequest(line);
  if (!request) return RefusedAnswerLine("the request is unreadable: " + platform::Printable(line));
  if (!form) return RefusedAnswerLine("the trip computer is closing");
  std::error_code ec;
  if (!std::filesystem::equivalent(request->settingsPath, settingsPath, ec)) {
    return RefusedAnswerLine("its settings file is " + platform::Printable(settingsPath) +
                             ", not " + platform::Printable(request->settingsPath));
  }
  std::string refusal;
  if (!form->ApplyCalibration(request->injVol, refusal, request->tanks)) {
    return RefusedAnswerLine(refusal);
  }
  return AppliedAnswerLine(request->injVol);
}

// Runs the window until it closes. An exception from the start is shown while the
// application object still exists to show it. Requests of a second start that arrive before
// the loop runs wait in the socket's backlog.
void RunMainWindow(int argc, char** argv, platform::RaiseListener& secondStarts,
                   const std::string& settingsPath) {
  TMainFormEnvironment environment;
  environment.fullScreen = AsksForFullScreen(argc, argv);  // Qt leaves the option in argv
  platform::BusSubscription::KeepLibdbusChecksFromEndingTheProcess();
  DisplayOpening opening;
  TApplication app(argc, argv);
  opening.Opened();
  try {
    // Caught before the window starts the reader, so that a signal at any moment of a run
    // ends it through the exit save: one that comes while the window is built waits in
    // the catcher's pipe for the event loop. While the window's exit path runs, `form` is already
    // empty: a signal then closes the box that a refused save may show, so that the exit never
    // waits for a click.
    std::unique_ptr<TNIVRA_MainForm> form;
    platform::ShutdownSignals shutdown([&form](int) {
      if (form) {
        form->CloseForShutdown();
      } else if (QWidget* box = QApplication::activeModalWidget()) {
        box->close();
      }
    });
    shutdown.Install();  // without it the window still closes the normal way
    form = std::make_unique<TNIVRA_MainForm>(nullptr, std::move(environment));
    platform::PowerEvents power(
        [&form](int eventCode) {
          if (!form) return;
          TMessage message{WM_POWERBROADCAST, uintptr_t(eventCode), 0, 0};
          form->Dispatch(message);
        },
        [&form] { return !form || form->PollingStopped(); });
    power.SetReporter(TellUser);
    power.Start();  // no system bus, or one that does not answer yet: no power events for now
    std::unique_ptr<QSocketNotifier> raiseRequests;
    if (secondStarts.fd() >= 0) {
      raiseRequests = std::make_unique<QSocketNotifier>(secondStarts.fd(), QSocketNotifier::Read);
      // Each request's line is waited for briefly (platform::kRequestLineMs) on this thread.
      QObject::connect(raiseRequests.get(), &QSocketNotifier::activated,
                       [&form, &secondStarts, &settingsPath] {
                         secondStarts.TakeRequests([&](const std::string& line) {
                           return AnswerRequest(line, form.get(), settingsPath);
                         });
                       });
    }
    app.exec();
    // The window's exit saves run while the signal catcher is still installed, so that a
    // second SIGTERM during them cannot end the process half way.
    form.reset();
  } catch (...) {
    ShowInBox(MessageOf(std::current_exception()));
  }
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(AtTheFormsResolution(argc), argv) {
  platform::SetSynchronizeWakeup(WakeForSynchronize);
}

TApplication::~TApplication() { platform::SetSynchronizeWakeup({}); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(MessageOf(std::current_exception()));
    return false;
  }
}

void TApplication::ShowException(const std::string& message) {
  if (!exceptionBox_) {
    // A child of the main window, so that closing the window still ends the program.
    exceptionBox_ = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kTitle), QString(),
                                    QMessageBox::Ok, NIVRA_MainForm);
    exceptionBox_->setAttribute(Qt::WA_DeleteOnClose);
    exceptionBox_->setWindowModality(Qt::NonModal);
  }
  exceptionBox_->setText(QString::fromStdString(message));
  exceptionBox_->show();
}

int RunApplication(int argc, char** argv) {
  try {
    // Held until the process ends, also past the window: a second start finds it taken.
    platform::SingleInstance instance;
    // A lock that cannot be taken at all (Error) does not keep the trip computer from running.
    const platform::SingleInstance::Result lock = instance.TryAcquire();
    if (lock == platform::SingleInstance::Result::Busy) {
      AskTheRunningCopyToRaise(instance);
      SayAlreadyRunning(instance.holderPid());
      return 0;
    }
    // Held as long: a copy of another user or session must not share the settings file.
    const std::string settingsPath = platform::SettingsFilePath();
    platform::FolderLock settingsFolder(platform::FolderOf(settingsPath));
    if (settingsFolder.TryAcquire() == platform::FolderLock::Result::Busy) {
      const pid_t pid = settingsFolder.holderPid();
      const std::string holder = pid > 0 ? "process " + std::to_string(pid) : "another process";
      TellUser(platform::Printable(settingsPath) + " is in use by " + holder + "; this copy ends");
      return 0;
    }
    // Only the holder of the lock may replace a socket left at its path.
    platform::RaiseListener secondStarts(platform::RaiseSocketPathBeside(instance.path()));
    if (lock == platform::SingleInstance::Result::Acquired) ListenForSecondStarts(secondStarts);
    RunMainWindow(argc, argv, secondStarts, settingsPath);
  } catch (...) {
    // Before an application object exists there is nothing to show a box with.
    TellUser(MessageOf(std::current_exception()));
  }
  return 0;
}
