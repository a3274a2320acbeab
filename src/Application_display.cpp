/*
 * Holds Qt's messages back from construction until Opened or destruction, and words the line the
 * user gets when a fatal one arrives meanwhile. The callback's flag picks the text: the state of
 * the display variables, or a pointer to Qt's own reason printed above. Either text ends with
 * QT_QPA_PLATFORM when that is set.
 */
#include "src/Application_display.h"

#include <cstdlib>

#include "platform/printable_text.h"
#include "platform/qt_messages_qt.h"
#include "src/TellUser.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // getenv gives null for an unset variable; it becomes "", so callers treat unset and empty
  // alike.
  return value ? platform::Printable(value) : "";
}

std::string PlatformAsked() {
  const std::string platform = Variable("QT_QPA_PLATFORM");
  return platform.empty() ? "" : "; QT_QPA_PLATFORM=" + platform;
}

}  // namespace

DisplayOpening::DisplayOpening() {
  platform::HoldBackQtMessages(
      [](bool aboutTheDisplay) { TellUser(aboutTheDisplay ? WhatIsMissing() : QtGaveUp()); });
}

DisplayOpening::~DisplayOpening() { Opened(); }

void DisplayOpening::Opened() { platform::ReleaseQtMessages(); }

std::string DisplayOpening::WhatIsMissing() {
  const std::string x11 = Variable("DISPLAY");
  const std::string wayland = Variable("WAYLAND_DISPLAY");
  std::string text;
  if (x11.empty() && wayland.empty()) {
    text = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (start it in a desktop "
           "session)";
  } else {
    text = "cannot reach the display";
    if (!x11.empty()) text += " DISPLAY=" + x11;
    if (!wayland.empty()) text += " WAYLAND_DISPLAY=" + wayland;
  }
  return text + PlatformAsked();
}

std::string DisplayOpening::QtGaveUp() {
  return "Qt cannot start the window, for the reason above" + PlatformAsked();
}
