#include "platform/qt_messages_qt.h"

#include "platform/printable_text.h"

#include <unistd.h>

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// A message held back, and whether the logging rules let it be printed: one they silence may
// still tell why Qt gave up.
struct HeldMessage {
  std::string text;
  bool printed = true;
};

std::mutex gHoldMutex;  // guards the three below
bool gHolding = false;
std::vector<HeldMessage> gHeld;
std::function<void(bool)> gOnFatal;

std::mutex gHookMutex;  // held while the hook runs
std::function<void()> gDisplayLost;

QLoggingCategory::CategoryFilter gPreviousFilter = nullptr;
std::mutex gSilencedMutex;  // guards the one below
// The categories kept open for the handler whose warnings the logging rules switch off: what
// they say is heard, not printed.
std::set<std::string> gSilencedWarnings;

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
  for (const HeldMessage& held : gHeld) {
    if (SaysNoDisplayWasReached(held.text)) aboutTheDisplay = true;
  }
  if (!aboutTheDisplay) {
    for (const HeldMessage& held : gHeld) {
      if (held.printed) std::fprintf(stderr, "%s\n", held.text.c_str());
    }
    std::fprintf(stderr, "%s\n", fatal.c_str());
  }
  if (gOnFatal) gOnFatal(aboutTheDisplay);
  std::fflush(stderr);
  _exit(1);
}

bool WarningsSilenced(const char* category) {
  std::lock_guard<std::mutex> guard(gSilencedMutex);
  return gSilencedWarnings.count(category ? category : "default") != 0;
}

// The rules decide what is printed. The warnings in which Qt says that the display is gone
// (the default category) or cannot be reached (its platform plugins', qt.qpa.*) always reach
// the handler.
void KeepDisplayWarnings(QLoggingCategory* category) {
  if (gPreviousFilter) gPreviousFilter(category);
  const std::string name = category->categoryName();
  if (name != "default" && !name.starts_with("qt.qpa")) return;
  {
    std::lock_guard<std::mutex> guard(gSilencedMutex);
    if (category->isWarningEnabled()) {
      gSilencedWarnings.erase(name);
    } else {
      gSilencedWarnings.insert(name);
    }
  }
  category->setEnabled(QtWarningMsg, true);
}

void RunDisplayLostHook() {
  std::lock_guard<std::mutex> guard(gHookMutex);
  if (gDisplayLost) gDisplayLost();
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool printed = !(type == QtWarningMsg && WarningsSilenced(context.category));
  const std::string text = PrintableLines(qFormatLogMessage(type, context, message).toStdString());
  {
    std::lock_guard<std::mutex> guard(gHoldMutex);
    if (gHolding) {
      if (type == QtFatalMsg) EndAtFatalWhileHolding(text);
      gHeld.push_back({text, printed});
      return;
    }
  }
  if (printed) std::fprintf(stderr, "%s\n", text.c_str());
  if (type == QtWarningMsg && SaysTheDisplayIsGone(message)) RunDisplayLostHook();
}

void InstallOnce() {
  static const bool installed = [] {
    qInstallMessageHandler(OnQtMessage);
    gPreviousFilter = QLoggingCategory::installFilter(KeepDisplayWarnings);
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
  std::vector<HeldMessage> held;
  {
    std::lock_guard<std::mutex> guard(gHoldMutex);
    if (!gHolding) return;
    gHolding = false;
    held = std::exchange(gHeld, {});
    gOnFatal = nullptr;
  }
  for (const HeldMessage& message : held) {
    if (message.printed) std::fprintf(stderr, "%s\n", message.text.c_str());
  }
}

void OnDisplayLost(std::function<void()> hook) {
  InstallOnce();
  std::lock_guard<std::mutex> guard(gHookMutex);
  gDisplayLost = std::move(hook);
}

}  // namespace platform
