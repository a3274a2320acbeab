#pragma once
// Runs the built nivra-history as a child process to its end, capturing stdout and stderr.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

struct ToolRun {
  int status = -1;  // exit status; -1 when it did not run or was killed
  std::string out;
  std::string err;
};

// `env` is added to (or replaces entries of) this process's environment. A non-zero
// `fileSizeLimitBytes` makes every write beyond that size fail with EFBIG in the tool (its
// captured output included), as on a full disk.
inline ToolRun RunHistoryTool(const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env = {},
                              rlim_t fileSizeLimitBytes = 0) {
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
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.out = support::GetFile(outPath);
  run.err = support::GetFile(errPath);
  return run;
}
