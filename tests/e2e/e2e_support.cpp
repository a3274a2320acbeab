/*
 * Runs the program and the ECU simulator as child processes that meet at a link in the test's
 * folder, and reads back the text files they leave there. The simulator's truth file becomes a map
 * of numbers and nivra.ini becomes counters, so a test can hold one against the other. Tests start
 * the simulator first, then prepare the folder and launch the program, and poll the files with
 * WaitUntil. On a real display, StartX comes before the launch, whose environment needs the
 * display, and FindWindow after it. TearDown stops what still runs and prints the files when the
 * test failed.
 */
#include "tests/e2e/e2e_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

std::string Lower(std::string s) {
  // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Drops "\r" too, so files with CRLF line ends read the same. A blank string gives an empty one.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The whole text must be a number: "12.5" gives 12.5, "12.5x" gives nullopt. Empty text is refused
// first, because strtod would stop at its terminator and pass it off as 0.
std::optional<double> Number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once, and once more after the last
// sleep even if that sleep crossed the deadline.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

// Lines without "=" or with a value that is not a number are skipped. A repeated key keeps its
// last number.
Truth ParseTruth(const std::string& text) {
  Truth truth;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (const auto value = Number(Trim(line.substr(eq + 1)))) truth[Trim(line.substr(0, eq))] = *value;
  }
  return truth;
}

// The first match wins, and a section that appears twice is searched in both places. Only the
// first "=" splits, so "COM=/a=b" gives "/a=b". A key with nothing after "=" gives an empty
// string, not nullopt.
std::optional<std::string> IniValue(const std::string& text, const std::string& section,
                                    const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      inSection = Lower(trimmed) == "[" + Lower(section) + "]";
      continue;
    }
    const auto eq = trimmed.find('=');
    if (inSection && eq != std::string::npos && Lower(Trim(trimmed.substr(0, eq))) == Lower(key)) {
      return Trim(trimmed.substr(eq + 1));
    }
  }
  return std::nullopt;
}

std::optional<double> IniNumber(const std::string& text, const std::string& section,
                                const std::string& key) {
  return Number(IniValue(text, section, key));
}

std::optional<Counter> IniCounter(const std::string& text, const std::string& section) {
  const auto distance = IniNumber(text, section, "trip");
  const auto injector = IniNumber(text, section, "inj");
  const auto hours = IniNumber(text, section, "time");
  if (!distance || !injector || !hours) return std::nullopt;
  return Counter{*distance, *injector, *hours};
}

// With -displayfd 1 Xvfb picks a free display itself and writes its number to stdout once it is
// ready, so reading that line is also the wait for startup: "5" becomes ":5".
std::optional<std::string> StartXvfb(shell_test::ChildProcess& xvfb,
                                     const std::string& errorsPath,
                                     const std::string& screenSize) {
  if (!xvfb.Start({NIVRA_XVFB, "-displayfd", "1", "-screen", "0", screenSize + "x24", "-nolisten",
                   "tcp", "-br"},
                  {}, {}, errorsPath)) {
    return std::nullopt;
  }
  const std::optional<std::string> number = xvfb.ReadLine(30000);
  if (!number || number->empty()) return std::nullopt;
  return ":" + *number;
}

void EndToEnd::SetUp() {
  ASSERT_FALSE(dir.path().empty()) << "no temporary folder";
  ASSERT_EQ(mkdir(RuntimeDir().c_str(), 0700), 0);
}

void EndToEnd::TearDown() {
  // The program first, so that it never sees the simulator vanish while the test judges it.
  for (shell_test::ChildProcess* p : {&nivra, &sim}) {
    if (p->Running()) {
      p->Signal(SIGTERM);
      p->WaitExit(15000);
    }
  }
  if (HasFailure()) {
    std::cerr << "--- nivra.ini:\n" << IniText() << "--- nivra stderr:\n" << NivraErrors()
              << "--- ecu-sim stderr:\n" << shell_test::ReadFile(dir / "ecu-sim.err")
              << "--- truth:\n" << shell_test::ReadFile(dir / "truth.txt");
  }
}

// Returns only after the simulator's ready line, so the link can be opened by a program started
// next. A failed ASSERT leaves just this helper; a test that must stop there wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void EndToEnd::StartSim(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {NIVRA_ECU_SIM, "--link", LinkPath(), "--truth",
                                   dir / "truth.txt"};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_TRUE(sim.Start(argv, {}, dir.path(), dir / "ecu-sim.err"));
  const std::optional<std::string> line = sim.ReadLine(20000);
  ASSERT_TRUE(line.has_value()) << "ecu-sim did not become ready: "
                                << shell_test::ReadFile(dir / "ecu-sim.err");
  ASSERT_EQ(*line, "ready " + LinkPath());
}

Truth EndToEnd::ReadTruth() const { return ParseTruth(shell_test::ReadFile(dir / "truth.txt")); }

// An absent key reads as -1, so a poll such as "replies >= 60" simply stays false until the
// simulator has written it.
double EndToEnd::TruthValue(const std::string& key) const {
  const Truth truth = ReadTruth();
  const auto found = truth.find(key);
  return found == truth.end() ? -1 : found->second;
}

void EndToEnd::PrepareFolder(const std::string& ini, const std::string& folder) {
  const std::string where = folder.empty() ? dir.path() : folder;
  ASSERT_TRUE(shell_test::CopyExecutable(NIVRA_PROGRAM, where + "/nivra"));
  std::string text = ini;
  // An ini with its own [Main] but no COM ends up with two [Main] sections, the added one first.
  if (!IniValue(ini, "Main", "COM")) text = "[Main]\nCOM=" + LinkPath() + "\n" + ini;
  ASSERT_TRUE(shell_test::WriteFile(where + "/nivra.ini", text));
}

void EndToEnd::Launch(shell_test::ChildProcess& process, const std::vector<std::string>& env,
                      const std::string& folder) {
  const std::string where = folder.empty() ? dir.path() : folder;
  std::vector<std::string> environment = {
      "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + RuntimeDir(),
      "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir / "no-system-bus"};
  // The caller's entries follow the defaults; the tests on Xvfb pass QT_QPA_PLATFORM=xcb this way.
  environment.insert(environment.end(), env.begin(), env.end());
  ++launches_;
  // Each launch gets its own error file: nivra.err, then nivra-2.err, nivra-3.err.
  const std::string errors = launches_ == 1 ? "nivra.err" : "nivra-" + std::to_string(launches_) + ".err";
  ASSERT_TRUE(process.Start({where + "/nivra"}, environment, where, dir / errors));
}

void EndToEnd::TerminateNivra(shell_test::ChildProcess& process) {
  ASSERT_TRUE(process.Signal(SIGTERM));
  const std::optional<int> status = process.WaitExit(20000);
  ASSERT_TRUE(status.has_value()) << "nivra did not end within 20 s of SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status)) << "nivra ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The car must have moved before this is called, since a saved distance of zero fails too. It
// reads the ini in the test's own folder.
void EndToEnd::EndsOnSigtermWithCountersSaved() {
  ASSERT_TRUE(nivra.Signal(SIGTERM));
  const std::optional<int> status = nivra.WaitExit(5000);
  ASSERT_TRUE(status.has_value()) << "nivra did not end within 5 s of SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status)) << "nivra ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  const auto total = IniCounter(IniText(), "Total");
  ASSERT_TRUE(total.has_value()) << "the counters were not saved";
  EXPECT_GT(total->distanceKm, 0);
}

void OnXvfb::StartX() {
  const std::optional<std::string> started = StartXvfb(xvfb, dir / "xvfb.err");
  ASSERT_TRUE(started.has_value()) << "Xvfb gave no display";
  display = *started;
}

// Output is drained until no further line comes, and only then is the exit awaited. The limit
// applies to each line and again to the exit, so a tool that keeps printing may run longer in
// total.
std::optional<std::string> OnXvfb::RunTool(const std::vector<std::string>& argv, int timeoutMs) {
  shell_test::ChildProcess tool;
  if (!tool.Start(argv, {"DISPLAY=" + display}, {}, dir / "tool.err")) return std::nullopt;
  std::string out;
  while (std::optional<std::string> line = tool.ReadLine(timeoutMs)) out += *line + "\n";
  const std::optional<int> status = tool.WaitExit(timeoutMs);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return out;
}

void OnXvfb::FindWindow() {
  const std::optional<std::string> found = RunTool(
      {NIVRA_XDOTOOL, "search", "--sync", "--onlyvisible", "--name", "^Marlek trip computer$"});
  ASSERT_TRUE(found && !found->empty()) << "no window titled \"Marlek trip computer\"";
  // xdotool prints one id per line; with several matches the first is kept, "123\n456\n" giving
  // "123".
  window = found->substr(0, found->find('\n'));
}

}  // namespace e2e
