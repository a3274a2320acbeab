#pragma once
// The start of the application object, which opens the display. When Qt cannot reach one it
// ends the process with a fatal message and a core dump, after warnings that do not say what is
// missing. While an object of this class lives, Qt's messages are held back, and a fatal one
// that is about the display becomes one line on stderr that names what is missing, and exit
// status 1; any other fatal one is printed as Qt gave it, then a line of the program's.

#include <string>

class DisplayOpening {
 public:
  DisplayOpening();
  // Prints the held messages, as Qt would have, and restores the handler (as Opened does).
  ~DisplayOpening();
  DisplayOpening(const DisplayOpening&) = delete;
  DisplayOpening& operator=(const DisplayOpening&) = delete;

  // The display is open: the messages go out as they were held, and Qt's handling is back.
  void Opened();

  // What the line says: the display variables that are missing, or the ones that are set and
  // lead nowhere. From the environment.
  static std::string WhatIsMissing();
  // What the line says when Qt ended the start for a reason of its own, printed above it.
  static std::string QtGaveUp();
};
