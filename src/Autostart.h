#pragma once
// The user's autostart entry for a desktop session: the program full screen at every login.

#include <cstdio>
#include <string>

// The desktop entry the autostart folder gets.
std::string AutostartEntryText();

// true writes the entry (a present one is renewed), false removes it. What was done goes to
// `out`, and why it could not be done to `err`. The exit status: 0 done, 1 not done.
int SetAutostart(bool on, std::FILE* out, std::FILE* err);
