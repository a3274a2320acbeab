#pragma once
// The built program in a folder of its own, as a driver runs it: a copy of nivra beside its
// nivra.ini, on Qt's offscreen platform, with a private runtime folder (so its single-instance
// lock is its own) and no system bus. The tests judge it from outside only: the settings file it
// saves, whether it is still running, and how it ends.
//
//   ProgramRun program("[Main]\nCOM=" + sim.LinkPath() + "\n");
//   ASSERT_TRUE(program.Start()) << program.Error();
//   ... let it poll the simulator ...
//   ASSERT_TRUE(program.Terminate());   // SIGTERM: the exit path saves; expects exit code 0
//   const SavedCounters saved = ReadSavedCounters(program.IniText());

#include <optional>
#include <string>

#include "src/LiveData.h"
#include "tests/shell/child_process.h"

namespace trial {

class ProgramRun {
 public:
  // Makes the folder with the copy of the program and `iniText` as its settings file.
  explicit ProgramRun(const std::string& iniText);

  // False (see Error) when the folder could not be prepared or the program not started.
  bool Start();
  bool Running() { return process_.Running(); }
  pid_t Pid() const { return process_.pid(); }
  // SIGTERM, then waits up to timeoutMs for the program to end. True for an exit with code 0;
  // otherwise false with the reason (still running, a signal, another code) in Error.
  bool Terminate(int timeoutMs = 30000);

  std::string IniPath() const { return dir_ / "nivra.ini"; }
  std::string IniText() const { return shell_test::ReadFile(IniPath()); }
  // The folder, the settings file and what the program wrote on stderr, for failure messages.
  std::string Report() const;
  const std::string& Error() const { return error_; }

 private:
  shell_test::TempDir dir_;
  shell_test::ChildProcess process_;
  std::string error_;
};

// The four counter sections as the program saved them, read with the program's own file
// class. A missing key reads as 0, as the program itself would load it.
struct SavedCounters {
  TripCounter total, trip, traffic, tank;
};
SavedCounters ReadSavedCounters(const std::string& iniPath);

// Milliseconds since an arbitrary start, on the monotonic clock.
double NowMs();

}  // namespace trial
