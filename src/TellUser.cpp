/*
 * Prints the line as a %s argument, so percent signs stay literal.
 */
#include "src/TellUser.h"

#include <cstdio>

void TellUser(const std::string& line) {
  std::fprintf(stderr, "Marlek trip computer: %s\n", line.c_str());
}
