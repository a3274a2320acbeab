#pragma once
// A program started by a test: its stdout read line by line, signals sent, its exit awaited with
// deadlines. The destructor kills and reaps a child still running, so no test leaves one behind.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace shell_test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs argv[0] (a path) with this process's environment plus `env` ("KEY=VALUE" entries
  // replace same-named ones; "KEY=" alone removes KEY) in folder `cwd` (empty: this one).
  // stdout is captured; stderr goes to `stderrPath` (empty: inherited). False when it could
  // not be started.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             const std::string& cwd = {}, const std::string& stderrPath = {});

  // Next whole line of stdout (without the newline) within `timeoutMs`; nullopt on time-out or
  // end of output.
  std::optional<std::string> ReadLine(int timeoutMs);

  bool Signal(int signalNumber) const;
  bool Running();
  // The exit status as waitpid reports it, nullopt when still running after `timeoutMs`.
  std::optional<int> WaitExit(int timeoutMs);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

// A fresh private folder under $TMPDIR (or /tmp), removed with everything in it by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole file as text; empty when it cannot be read or is not a regular file.
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& text);
bool CopyExecutable(const std::string& from, const std::string& to);

}  // namespace shell_test
