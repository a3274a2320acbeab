#pragma once
// What the user is told in a line on stderr, with the program's name in front:
// "Marlek trip computer: <line>". Any thread; stderr writes each call whole.

#include <string>

void TellUser(const std::string& line);
