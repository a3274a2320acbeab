#pragma once
// Runs the built nivra-history as a child process to its end, capturing stdout and stderr.
// A run that has not ended after kRunGuardS is killed, so that a tool that hangs fails its
// test instead of holding the whole test run.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

inline constexpr int kRunGuardS = 60;

struct ToolRun {
  int status = -1;  // exit status; -1 when it did not run or was killed
  std::string out;
  std::string err;
  long peakRssKib = 0;  // the most memory the tool held at once
};

// `env` is added to (or replaces entries of) this process's environment. A non-zero
// `fileSizeLimitBytes` makes every write beyond that size fail with EFBIG in the tool (its
// captured output included), as on a full disk. A non-zero `addressSpaceLimitBytes` makes the
// tool's allocations beyond it fail, so that a tool that reads without end cannot take the
// machine's memory.
inline ToolRun RunHistoryTool(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env = {},
                              rlim_t fileSizeLimitBytes = 0, rlim_t addressSpaceLimitBytes = 0) {
  support::TempDir capture("nivra-history-run");
  const std::string outPath = capture / "out";
  const std::string errPath = capture / "err";
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> argv{const_cast<char*>(NIVRA_HISTORY_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  ToolRun run;
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (fileSizeLimitBytes > 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimitBytes, fileSizeLimitBytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (addressSpaceLimitBytes > 0) {
      const rlimit limit{addressSpaceLimitBytes, addressSpaceLimitBytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  const std::time_t deadline = std::time(nullptr) + kRunGuardS;
  for (;;) {
    const pid_t ended = wait4(pid, &wstatus, WNOHANG, &usage);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return run;
    if (std::time(nullptr) >= deadline) {
      kill(pid, SIGKILL);
      while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
      }
      break;
    }
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.peakRssKib = usage.ru_maxrss;
  run.out = support::GetFile(outPath);
  run.err = support::GetFile(errPath);
  return run;
}
