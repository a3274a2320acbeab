/*
 * Runs a copy of the built program in a temporary folder and turns the ways it can fail into text
 * for the test. The constructor prepares the folder, Start launches the copy there, and Terminate
 * ends it and judges its exit status; a failure in any of them leaves its reason in error_. The
 * counters are then read back from the settings file through platform::IniFile.
 */
#include "tests/trial/program_run.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>

#include "platform/ini_file.h"

namespace trial {
namespace {

TripCounter ReadCounter(const platform::IniFile& file, const char* section) {
  return {file.ReadFloat(section, "trip", 0), file.ReadFloat(section, "inj", 0),
          file.ReadFloat(section, "time", 0)};
}

}  // namespace

ProgramRun::ProgramRun(const std::string& iniText) {
  if (dir_.path().empty()) {
    error_ = "no temporary folder";
  } else if (mkdir((dir_ / "runtime").c_str(), 0700) != 0) {
    // Mode 0700 because XDG_RUNTIME_DIR must be accessible to its owner alone.
    error_ = "cannot make the runtime folder";
  } else if (!shell_test::CopyExecutable(NIVRA_PATH, dir_ / "nivra")) {
    error_ = "cannot copy " NIVRA_PATH;
  } else if (!shell_test::WriteFile(IniPath(), iniText)) {
    error_ = "cannot write " + IniPath();
  }
}

bool ProgramRun::Start() {
  // A failed preparation stops here, so error_ still names the step that failed.
  if (!error_.empty()) return false;
  const std::vector<std::string> env = {
      "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (dir_ / "runtime"),
      "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_ / "no-system-bus")};
  if (!process_.Start({dir_ / "nivra"}, env, dir_.path(), dir_ / "stderr")) {
    error_ = "cannot start " + (dir_ / "nivra");
    return false;
  }
  return true;
}

bool ProgramRun::Terminate(int timeoutMs) {
  if (!process_.Signal(SIGTERM)) {
    error_ = "the program was no longer running";
    return false;
  }
  const std::optional<int> status = process_.WaitExit(timeoutMs);
  // No status means the time ran out. The signal check precedes WEXITSTATUS, which has meaning
  // only after a normal exit.
  if (!status) {
    error_ = "the program did not end within " + std::to_string(timeoutMs) + " ms of SIGTERM";
  } else if (WIFSIGNALED(*status)) {
    error_ = "the program ended by signal " + std::to_string(WTERMSIG(*status));
  } else if (WEXITSTATUS(*status) != 0) {
    error_ = "the program ended with exit code " + std::to_string(WEXITSTATUS(*status));
  } else {
    return true;
  }
  return false;
}

std::string ProgramRun::Report() const {
  std::string text = "folder " + dir_.path() + "\n--- nivra.ini:\n";
  const std::string ini = IniText();
  // A 20 MB settings file thus adds only its first 4096 bytes and its size to a failure message.
  text += ini.size() > 4096 ? ini.substr(0, 4096) + "\n[... " + std::to_string(ini.size()) +
                                  " bytes in all]\n"
                            : ini;
  return text + "--- stderr:\n" + shell_test::ReadFile(dir_ / "stderr");
}

SavedCounters ReadSavedCounters(const std::string& iniPath) {
  const platform::IniFile file(iniPath);
  // Filled by position, so the order must stay that of the SavedCounters fields: total, trip,
  // traffic, tank.
  return {ReadCounter(file, "Total"), ReadCounter(file, "Trip"), ReadCounter(file, "Traffic"),
          ReadCounter(file, "Tank")};
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace trial
