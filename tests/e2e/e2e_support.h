#pragma once
// The whole program against the ECU simulator: each test gets a folder of its own holding a copy
// of nivra, its nivra.ini, the simulator's link and truth file, and a private runtime folder (so
// the single-instance lock is the test's own). Deadlines are generous: these tests share the
// machine with many others.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shell/child_process.h"

namespace e2e {

// Waits, polling every `pollMs`, until `done` holds or `timeoutMs` passed; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 50);

// The simulator's truth file: key -> number; empty when unreadable.
using Truth = std::map<std::string, double>;
Truth ParseTruth(const std::string& text);

// A value of the settings file, names matched without case; nullopt when absent.
std::optional<std::string> IniValue(const std::string& text, const std::string& section,
                                    const std::string& key);
std::optional<double> IniNumber(const std::string& text, const std::string& section,
                                const std::string& key);

struct Counter {
  double distanceKm = 0, injectorMs = 0, hours = 0;
};
// The counter section as the program writes it (keys trip, inj, time); nullopt when any is
// missing.
std::optional<Counter> IniCounter(const std::string& text, const std::string& section);

// Starts Xvfb in `xvfb` on a free display with one screen of `screenSize` (stderr to
// `errorsPath`); the display (":N"), or nullopt when it gave none.
std::optional<std::string> StartXvfb(shell_test::ChildProcess& xvfb,
                                     const std::string& errorsPath,
                                     const std::string& screenSize = "1024x768");

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts ecu-sim with the link and truth file in the test's folder, plus `args`.
  void StartSim(const std::vector<std::string>& args);
  Truth ReadTruth() const;
  double TruthValue(const std::string& key) const;

  // Copies nivra into `folder` (empty: the test's folder) and writes `ini` there as nivra.ini;
  // a [Main] COM= line pointing at the simulator is put in front when `ini` names no COM.
  void PrepareFolder(const std::string& ini, const std::string& folder = {});
  // Starts the copy in `folder` offscreen, with no system bus unless `env` names one.
  void Launch(shell_test::ChildProcess& process, const std::vector<std::string>& env = {},
              const std::string& folder = {});
  void StartNivra(const std::string& ini, const std::vector<std::string>& env = {}) {
    PrepareFolder(ini);
    Launch(nivra, env);
  }
  std::string IniText() const { return shell_test::ReadFile(dir / "nivra.ini"); }

  // Sends SIGTERM and expects a normal exit with code 0 in time.
  void TerminateNivra(shell_test::ChildProcess& process);
  void TerminateNivra() { TerminateNivra(nivra); }
  // SIGTERM ends the program within 5 s, with status 0 and some distance in [Total].
  void EndsOnSigtermWithCountersSaved();
  // Whatever the first program started said on stderr (later ones: nivra-N.err).
  std::string NivraErrors() const { return shell_test::ReadFile(dir / "nivra.err"); }

  std::string RuntimeDir() const { return dir / "runtime"; }
  std::string LinkPath() const { return dir / "ecu-link"; }

  shell_test::TempDir dir;
  shell_test::ChildProcess sim;
  shell_test::ChildProcess nivra;

 private:
  int launches_ = 0;
};

// A test whose program shows its real window, on an Xvfb of its own.
class OnXvfb : public EndToEnd {
 protected:
  // Starts Xvfb and keeps its display in `display`.
  void StartX();
  // Runs an X tool on the display to its end; its stdout, or nullopt when it failed or took
  // over `timeoutMs`.
  std::optional<std::string> RunTool(const std::vector<std::string>& argv, int timeoutMs = 30000);
  // Waits until the program's window is mapped, and keeps its id in `window`.
  void FindWindow();

  shell_test::ChildProcess xvfb;
  std::string display;
  std::string window;
};

}  // namespace e2e
