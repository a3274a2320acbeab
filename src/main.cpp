#include <cstdio>

#include "platform/app_path.h"
#include "src/Application.h"
#include "src/CommandLine.h"

int main(int argc, char** argv) {
  if (const auto status = AnswerCommandLine(argc, argv, stdout, stderr,
                                          platform::SettingsFilePath())) {
    return *status;
  }
  return RunApplication(argc, argv);
}
