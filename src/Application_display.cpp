#include "src/Application_display.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "src/TellUser.h"

namespace {

std::vector<std::string>* gHeld = nullptr;  // the messages of the live DisplayOpening
QtMessageHandler gPrevious = nullptr;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void HoldBack(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    TellUser(DisplayOpening::WhatIsMissing());
    _exit(1);  // before Qt's abort() and its core dump
  }
  if (gHeld) gHeld->push_back(qFormatLogMessage(type, context, message).toStdString());
}

}  // namespace

DisplayOpening::DisplayOpening() {
  static std::vector<std::string> held;
  held.clear();
  gHeld = &held;
  gPrevious = qInstallMessageHandler(HoldBack);
}

DisplayOpening::~DisplayOpening() { Opened(); }

void DisplayOpening::Opened() {
  if (!gHeld) return;
  qInstallMessageHandler(gPrevious);
  for (const std::string& text : *gHeld) std::fprintf(stderr, "%s\n", text.c_str());
  gHeld = nullptr;
}

std::string DisplayOpening::WhatIsMissing() {
  const std::string x11 = Variable("DISPLAY");
  const std::string wayland = Variable("WAYLAND_DISPLAY");
  const std::string platform = Variable("QT_QPA_PLATFORM");
  std::string text;
  if (x11.empty() && wayland.empty()) {
    text = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (start it in a desktop "
           "session)";
  } else {
    text = "cannot reach the display";
    if (!x11.empty()) text += " DISPLAY=" + x11;
    if (!wayland.empty()) text += " WAYLAND_DISPLAY=" + wayland;
  }
  if (!platform.empty()) text += "; QT_QPA_PLATFORM=" + platform;
  return text;
}
