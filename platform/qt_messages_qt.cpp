#include "platform/qt_messages_qt.h"

#include "platform/printable_text.h"

#include <unistd.h>

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::mutex gHoldMutex;  // guards the three below
bool gHolding = false;
std::vector<std::string> gHeld;
std::function<void(bool)> gOnFatal;

std::mutex gHookMutex;  // held while the hook runs
std::function<void()> gDisplayLost;

QLoggingCategory::CategoryFilter gPreviousFilter = nullptr;
std::atomic<bool> gUserWantsDefaultWarnings{true};  // what the logging rules say, for the printing

bool SaysTheDisplayIsGone(const QString& message) {
  return message.startsWith(QLatin1String("The X11 connection broke")) ||
         message.startsWith(QLatin1String("The Wayland connection"));
}

// How Qt's platform plugins say that no display could be reached (xcb; wayland). A plugin
// that could not be loaded for another reason (a library missing) says other words, and those
// are for the user to read.
bool SaysNoDisplayWasReached(const std::string& message) {
  for (const char* words : {"could not connect to display", "Failed to create wl_display",
                            "Failed to connect to Wayland display"}) {
    if (message.find(words) != std::string::npos) return true;
  }
  return false;
}

// Runs with gHoldMutex held; does not return.
[[noreturn]] void EndAtFatalWhileHolding(const std::string& fatal) {
  bool aboutTheDisplay = SaysNoDisplayWasReached(fatal);
  for (const std::string& held : gHeld) {
    if (SaysNoDisplayWasReached(held)) aboutTheDisplay = true;
  }
  if (!aboutTheDisplay) {
    for (const std::string& held : gHeld) std::fprintf(stderr, "%s\n", held.c_str());
    std::fprintf(stderr, "%s\n", fatal.c_str());
  }
  if (gOnFatal) gOnFatal(aboutTheDisplay);
  std::fflush(stderr);
  _exit(1);
}

bool IsDefaultCategory(const QMessageLogContext& context) {
  return context.category == nullptr || std::strcmp(context.category, "default") == 0;
}

// The rules decide what is printed; the default category's warnings, in which Qt says that the
// display is gone, always reach the handler.
void KeepDefaultWarnings(QLoggingCategory* category) {
  if (gPreviousFilter) gPreviousFilter(category);
  if (std::strcmp(category->categoryName(), "default") != 0) return;
  gUserWantsDefaultWarnings = category->isWarningEnabled();
  category->setEnabled(QtWarningMsg, true);
}

void RunDisplayLostHook() {
  std::lock_guard<std::mutex> guard(gHookMutex);
  if (gDisplayLost) gDisplayLost();
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool printed =
      !(type == QtWarningMsg && IsDefaultCategory(context) && !gUserWantsDefaultWarnings);
  const std::string text = PrintableLines(qFormatLogMessage(type, context, message).toStdString());
  {
    std::lock_guard<std::mutex> guard(gHoldMutex);
    if (gHolding) {
      if (type == QtFatalMsg) EndAtFatalWhileHolding(text);
      if (printed) gHeld.push_back(text);
      return;
    }
  }
  if (printed) std::fprintf(stderr, "%s\n", text.c_str());
  if (type == QtWarningMsg && SaysTheDisplayIsGone(message)) RunDisplayLostHook();
}

void InstallOnce() {
  static const bool installed = [] {
    qInstallMessageHandler(OnQtMessage);
    gPreviousFilter = QLoggingCategory::installFilter(KeepDefaultWarnings);
    return true;
  }();
  (void)installed;
}

}  // namespace

void HoldBackQtMessages(std::function<void(bool aboutTheDisplay)> onFatal) {
  InstallOnce();
  std::lock_guard<std::mutex> guard(gHoldMutex);
  gHolding = true;
  gHeld.clear();
  gOnFatal = std::move(onFatal);
}

void ReleaseQtMessages() {
  std::vector<std::string> held;
  {
    std::lock_guard<std::mutex> guard(gHoldMutex);
    if (!gHolding) return;
    gHolding = false;
    held = std::exchange(gHeld, {});
    gOnFatal = nullptr;
  }
  for (const std::string& text : held) std::fprintf(stderr, "%s\n", text.c_str());
}

void OnDisplayLost(std::function<void()> hook) {
  InstallOnce();
  std::lock_guard<std::mutex> guard(gHookMutex);
  gDisplayLost = std::move(hook);
}

}  // namespace platform
