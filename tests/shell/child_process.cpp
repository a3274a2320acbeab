/*
 * Starts a program with fork and execve, keeps its pid and the read end of its stdout pipe, and
 * adds small file helpers for tests. Start has to come first: until then reading and waiting give
 * nullopt. ReadLine collects bytes in buffered_ and hands them out line by line, while WaitExit
 * stores the reaped status in status_, on which Running and the destructor rely.
 */
#include "tests/shell/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace shell_test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    merged[entry.substr(0, entry.find('='))] = entry;
  }
  for (const std::string& entry : overrides) {
    // The key is the text before '=', and later entries win: {"A=1", "A="} leaves no A, because
    // "A=" is just one character longer than its key and erases it.
    const std::string key = entry.substr(0, entry.find('='));
    if (entry.size() == key.size() + 1) {
      merged.erase(key);
    } else {
      merged[key] = entry;
    }
  }
  std::vector<std::string> result;
  for (auto& [key, entry] : merged) result.push_back(entry);
  return result;
}

// The pointers lead into `strings`, which must outlive the result unchanged; execve needs the
// closing null.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::~ChildProcess() {
  // A reaped pid may already belong to another process, so a known status_ rules out the kill.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (stdoutFd_ >= 0) close(stdoutFd_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& stderrPath) {
  // Both arrays are built before fork, since allocating in the child could deadlock on a heap lock
  // held by another thread.
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = MergedEnvironment(env);
  std::vector<char*> argp = CStrings(args);
  std::vector<char*> envp = CStrings(envs);
  int errFd = -1;
  if (!stderrPath.empty()) {
    errFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errFd < 0) return false;
  }
  int fds[2];
  // The copies dup2 makes do not carry O_CLOEXEC, so the child keeps its stdout while the original
  // ends close at execve.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    dup2(fds[1], STDOUT_FILENO);
    if (errFd >= 0) dup2(errFd, STDERR_FILENO);
    // These exit codes show only through WaitExit, wait-encoded: 127 arrives as 127 << 8 = 32512.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, read would never return 0 at the end of the child's output.
  close(fds[1]);
  if (errFd >= 0) close(errFd);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  pid_ = pid;
  stdoutFd_ = fds[0];
  return true;
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // Buffered lines come first, even with a time-out of 0: after a read of "a\nb\nc" two calls
    // return "a" and "b", and "c" waits for its newline.
    if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    const auto leftMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (leftMs <= 0 || stdoutFd_ < 0) return std::nullopt;
    pollfd p{stdoutFd_, POLLIN, 0};
    if (poll(&p, 1, int(leftMs)) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
    if (n == 0) return std::nullopt;
    if (n > 0) buffered_.append(chunk, size_t(n));
  }
}

bool ChildProcess::Signal(int signalNumber) const {
  return pid_ > 0 && kill(pid_, signalNumber) == 0;
}

bool ChildProcess::Running() { return pid_ > 0 && !WaitExit(0).has_value(); }

std::optional<int> ChildProcess::WaitExit(int timeoutMs) {
  // waitpid hands out a status once, so later calls get the stored one.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      return status_;
    }
    // Checked after waitpid, so a time-out of 0 still looks once, as Running needs.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                        "/nivra-test-XXXXXX";
  // mkdtemp writes the final name into pattern; on failure path_ stays empty and the destructor
  // removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  // A FIFO or a device under the name must not block a test that only looks.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing first lets a failed write, such as on a full disk, show in the result.
  return bool(out.flush());
}

bool CopyExecutable(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error && chmod(to.c_str(), 0755) == 0;
}

}  // namespace shell_test
