/*
 * Runs the simulator as a child process and talks to it through three channels: a stdout pipe for
 * the ready line, a stderr file and a truth file, both in the runner's own folder. Start spawns
 * the child and blocks until the ready line arrives; a failed wait stops the child again and adds
 * its status and stderr to the error. Stop ends and reaps the child, and the destructor calls it
 * before deleting the folder. RunToExit uses the same spawning and reaping without a runner
 * object.
 */
#include "tests/support/ecu_sim_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever". A passed deadline thus
// becomes a single check without waiting.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// fork + exec with stdout into a pipe and stderr into `stderrPath`. Between fork and exec
// only async-signal-safe calls: the caller may have other threads.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& stderrPath, int& stdoutFd) {
  // The argument array is built before fork, since allocating in the child is not
  // async-signal-safe. The pointers are taken only once argvText is complete, because a later
  // insertion could move the strings.
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  // Close-on-exec keeps these descriptors out of any other program started meanwhile; a stray
  // write end there would hold back end-of-file. The copies made by dup2 do not carry the flag and
  // survive the exec.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const int errFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (errFd < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  // Taken before the fork so that the child can compare it with its getppid().
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal will come; the child has a new
    // parent by then and leaves by itself.
    if (getppid() != parent) _exit(127);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // The parent must drop its write end, or reading the pipe would not reach end-of-file when the
  // child exits.
  close(pipeFds[1]);
  close(errFd);
  if (pid < 0) {
    close(pipeFds[0]);
    return -1;
  }
  stdoutFd = pipeFds[0];
  return pid;
}

// Waits for `pid` to end within timeoutMs; SIGKILL and reap after that. Returns the exit
// status, or -1 for an end by a signal.
int Reap(pid_t pid, int timeoutMs, bool& inTime) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  inTime = true;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) {
      inTime = false;
      // SIGKILL cannot be caught, so the blocking waitpid that follows ends and leaves no zombie.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in place, so `pattern` holds the
// real path afterwards; a failure gives an empty string.
std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ecu-sim-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace

EcuSimRunner::EcuSimRunner(std::vector<std::string> options, std::string programPath)
    : options_(std::move(options)), programPath_(std::move(programPath)), dir_(MakeTempDir()) {
  // An empty dir_ is the mark of a failed construction: Start then returns false and the
  // destructor removes nothing.
  if (dir_.empty()) {
    error_ = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return;
  }
  linkPath_ = dir_ + "/ttyECU";
  truthPath_ = dir_ + "/truth";
}

EcuSimRunner::~EcuSimRunner() {
  Stop();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool EcuSimRunner::Start(int timeoutMs) {
  if (Running()) return true;
  if (dir_.empty()) return false;
  std::vector<std::string> args = {"--link", linkPath_, "--truth", truthPath_};
  args.insert(args.end(), options_.begin(), options_.end());
  pid_ = Spawn(programPath_, args, dir_ + "/stderr", stdoutFd_);
  if (pid_ < 0) {
    error_ = "cannot start " + programPath_ + ": " + std::strerror(errno);
    return false;
  }
  if (WaitForReady(timeoutMs)) return true;
  // The child is ended before its stderr file is read, so the message holds all it wrote.
  const int status = Stop(1000);
  error_ += " (exit status " + std::to_string(status) + "; stderr: " + StderrText() + ")";
  return false;
}

// Collects output until a newline, since one read may return only part of the line. The line must
// name this runner's own link, and rfind(expected, 0) == 0 tests for that prefix, so text after
// the first line does no harm.
bool EcuSimRunner::WaitForReady(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string output;
  for (;;) {
    if (output.find('\n') != std::string::npos) {
      const std::string expected = "ready " + linkPath_ + "\n";
      if (output.rfind(expected, 0) == 0) return true;
      error_ = "unexpected first line from ecu-sim: " + output;
      return false;
    }
    pollfd fd{stdoutFd_, POLLIN, 0};
    const int ready = poll(&fd, 1, RemainingMs(deadline));
    // An interrupted poll is repeated with the time still left, not with the full timeout.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      error_ = "ecu-sim did not report ready in time";
      return false;
    }
    char buffer[256];
    const ssize_t count = read(stdoutFd_, buffer, sizeof buffer);
    if (count <= 0) {
      error_ = "ecu-sim ended before it was ready";
      return false;
    }
    output.append(buffer, static_cast<size_t>(count));
  }
}

// Clearing pid_ makes a second Stop return the stored status without signalling a pid that may
// belong to another process by then. Before any stop that status is -1.
int EcuSimRunner::Stop(int timeoutMs) {
  if (!Running()) return lastStatus_;
  kill(pid_, SIGTERM);
  bool inTime = false;
  lastStatus_ = Reap(pid_, timeoutMs, inTime);
  pid_ = -1;
  close(stdoutFd_);
  stdoutFd_ = -1;
  return lastStatus_;
}

bool EcuSimRunner::ReadTruth(ecusim::Truth& truth) const {
  std::ifstream in(truthPath_);
  if (truthPath_.empty() || !in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return ecusim::ParseTruth(text.str(), truth);
}

// The deadline is checked after the reading, so even a timeout of 0 reads the file once. `last`
// changes only on a successful reading and keeps the previous one otherwise.
bool EcuSimRunner::WaitForTruth(const std::function<bool(const ecusim::Truth&)>& done,
                                int timeoutMs, ecusim::Truth* last) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ecusim::Truth truth;
    const bool read = ReadTruth(truth);
    if (read && last) *last = truth;
    if (read && done(truth)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string EcuSimRunner::StderrText() const {
  return dir_.empty() ? std::string() : ReadWholeFile(dir_ + "/stderr");
}

// Drains stdout before reaping, because a child that writes more than the pipe holds would block
// and not exit. Reading and reaping share one deadline. Output is appended to `out`, while `err`
// is replaced.
int EcuSimRunner::RunToExit(const std::vector<std::string>& args, std::string& out,
                            std::string& err, int timeoutMs, const std::string& programPath) {
  const std::string dir = MakeTempDir();
  if (dir.empty()) return -1;
  int stdoutFd = -1;
  const pid_t pid = Spawn(programPath, args, dir + "/stderr", stdoutFd);
  int status = -1;
  if (pid > 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
      pollfd fd{stdoutFd, POLLIN, 0};
      if (poll(&fd, 1, RemainingMs(deadline)) <= 0) break;
      const ssize_t count = read(stdoutFd, buffer, sizeof buffer);
      if (count <= 0) break;
      out.append(buffer, static_cast<size_t>(count));
    }
    close(stdoutFd);
    bool inTime = false;
    status = Reap(pid, RemainingMs(deadline), inTime);
    if (!inTime) status = -1;
    err = ReadWholeFile(dir + "/stderr");
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
