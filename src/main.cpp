#include <cstdio>

#include "platform/app_path.h"
#include "platform/bus_subscription_qt.h"
#include "platform/process_end.h"
#include "src/Application.h"
#include "src/CommandLine.h"

int main(int argc, char** argv) {
  if (const auto status = AnswerCommandLine(argc, argv, stdout, stderr,
                                          platform::SettingsFilePath())) {
    return *status;
  }
  const int status = RunApplication(argc, argv);
  // A system bus connection that never came holds Qt D-Bus's thread, which the exit's static
  // destructors would wait for; the counters are saved by now.
  if (platform::BusSubscription::AnyUnfinished()) platform::EndProcessNow(status);
  return status;
}
