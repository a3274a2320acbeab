#pragma once
// The program's own command-line options, answered before anything else runs: no display is
// needed and no settings file is touched. Every other argument belongs to Qt.

#include <cstdio>
#include <optional>
#include <string>

// "--help", "--version" or "--autostart on|off" (also "--autostart=on") anywhere on the
// command line: the answer goes to `out`, a reason it failed to `err`, and the result is the
// exit status (0 done, 1 not done, 2 a value --autostart does not take). Otherwise nullopt:
// the program runs. `settingsPath` is the file the help names.
std::optional<int> AnswerCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err,
                                     const std::string& settingsPath);

// True when "--fullscreen" is anywhere on the command line: the window fills the screen,
// without a frame.
bool AsksForFullScreen(int argc, char** argv);

// "nivra " and the version of the build.
std::string VersionText();
