#pragma once
// Qt's message handler, owned here for the whole run, for the two things the program needs of
// Qt's messages:
// - at start, while the display opens, Qt's messages are held back: when Qt cannot reach a
//   display it ends the process with a fatal message and a core dump, after warnings that do
//   not say what is missing;
// - when the display connection breaks later (the session torn down at ignition off), Qt says
//   so in a warning and ends the process at once, with exit() for X11 and _exit() for Wayland,
//   from either of two threads: the hook set here runs first.
// Qt's warnings on the display (its default category's and its platform plugins', qt.qpa.*)
// are heard also where logging rules switch them off (QT_LOGGING_RULES=*.warning=false); they
// are then not printed. Control characters in Qt's messages are printed escaped; their line
// breaks are kept.

#include <functional>

namespace platform {

// Holds Qt's messages back until ReleaseQtMessages. A fatal message meanwhile ends the
// process with status 1, before Qt's abort() and its core dump: where Qt's messages say that
// it could not connect to a display, only `onFatal(true)` runs (which tells the user what is
// missing); otherwise the messages held and the fatal one are printed as Qt gave them, then
// `onFatal(false)` runs.
void HoldBackQtMessages(std::function<void(bool aboutTheDisplay)> onFatal);
// Prints the messages held back, as Qt would have, and lets the next ones out as they come.
// Harmless when nothing is held back.
void ReleaseQtMessages();

// `hook` runs when Qt says the display connection broke, on the thread that says it, before
// Qt ends the process. A second thread that says it meanwhile waits until the hook returns,
// then runs it again: the hook must be safe to run twice. An empty hook removes it; setting
// one waits for a hook under way. Any thread.
void OnDisplayLost(std::function<void()> hook);

}  // namespace platform
