// The counters saved when the process ends without the window's destructor. Qt ends it at once
// when the display connection breaks (a session torn down at ignition off): with exit() for
// X11, with _exit() for Wayland, there from either of two threads. Both say so in a message
// first, so the save runs from the message handler, and from an exit handler as well.

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "src/Main_unit.h"

void SaveAtProcessExit();  // the window's friend

namespace {

// Held by the first saver to the end of its save: a second thread that reports the broken
// connection, and then calls _exit(), waits here for it.
std::mutex gProcessExitMutex;
TNIVRA_MainForm* gSaveAtProcessExit = nullptr;  // guarded by gProcessExitMutex
QtMessageHandler gPreviousMessageHandler = nullptr;

bool SaysTheDisplayIsGone(const QString& message) {
  return message.startsWith(QLatin1String("The X11 connection broke")) ||
         message.startsWith(QLatin1String("The Wayland connection"));
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (gPreviousMessageHandler) {
    gPreviousMessageHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(message));
  }
  if (SaysTheDisplayIsGone(message)) SaveAtProcessExit();
}

}  // namespace

// The reader may still run: only its counters are copied, under the lock that guards them.
void SaveAtProcessExit() {
  std::lock_guard<std::mutex> guard(gProcessExitMutex);
  TNIVRA_MainForm* form = std::exchange(gSaveAtProcessExit, nullptr);
  if (!form) return;
  LiveData master;
  {
    lib::Locker lock(&mainLock);
    const LiveData& counters = form->readThread->liveData;
    master.tripCounter = counters.tripCounter;
    master.totalCounter = counters.totalCounter;
    master.trafficCounter = counters.trafficCounter;
    master.tankCounter = counters.tankCounter;
  }
  form->SaveAtExit(master, false);
}

void TNIVRA_MainForm::SaveAtProcessExitFromNowOn() {
  static const bool hooked = [] {
    gPreviousMessageHandler = qInstallMessageHandler(OnQtMessage);
    return std::atexit(SaveAtProcessExit) == 0;
  }();
  (void)hooked;
  std::lock_guard<std::mutex> guard(gProcessExitMutex);
  gSaveAtProcessExit = this;
}

void TNIVRA_MainForm::NoSaveAtProcessExit() {
  std::lock_guard<std::mutex> guard(gProcessExitMutex);
  if (gSaveAtProcessExit == this) gSaveAtProcessExit = nullptr;
}
