// Fuel calibration as a driver does it, in a real window: drive a tank with a car whose
// injectors flow more than the trip computer is set to, refuel ("ЗАПРАВКА"), calibrate with
// the litres really pumped and apply, restart, drive a second tank. The first tank's litres
// come out low by the ratio of the two flows; the second's must match what the car burned.

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr double kConfiguredFlow = 160;  // cm³/min, what the trip computer is told
constexpr double kTrueFlow = 172;        // what the car's injectors really deliver

// Where "ЗАПРАВКА" sits in the 794 × 400 window: the bottom bar is its last 61 pixels.
constexpr long kWindowWidth = 794;
constexpr long kWindowHeight = 400;
constexpr long kRefuelX = 496 + 201 / 2;
constexpr long kRefuelY = kWindowHeight - 61 + 6 + 49 / 2;

// A window's place on the screen.
struct Placement {
  long x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};

// The NAME=number lines that xdotool prints with --shell; a missing name reads -1.
long ShellValue(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(name + "=", 0) == 0) {
      return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// The rows of the history file, each split at its commas; the header is left out.
std::vector<std::vector<std::string>> HistoryRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

class Calibration : public OnXvfb {
 protected:
  // The simulator for one tank, with a fresh truth file: its first reply adds nothing, as the
  // program's first good cycle after a start adds nothing. It falls silent at `silentAtS`, so
  // that the counters and the truth hold still while the driver refuels.
  void StartTank(shell_test::ChildProcess& sim, const std::string& truth, int silentAtS) {
    const std::vector<std::string> argv = {
        NIVRA_ECU_SIM, "--link", LinkPath(), "--truth", truth, "--speed", "90",
        "--true-inj-vol", "172", "--silence",
        std::to_string(silentAtS) + ":600"};
    ASSERT_TRUE(sim.Start(argv, {}, dir.path(), truth + ".err"));
    ASSERT_EQ(sim.ReadLine(20000).value_or(""), "ready " + LinkPath());
  }

  double TruthOf(const std::string& path, const std::string& key) {
    const Truth truth = ParseTruth(shell_test::ReadFile(path));
    const auto found = truth.find(key);
    return found == truth.end() ? -1 : found->second;
  }

  // The program's one window once it stands still: the same place and size at two looks half
  // a second apart.
  void FindSettledWindow(std::string& window, Placement& placement) {
    const std::optional<std::string> found = RunTool(
        {NIVRA_XDOTOOL, "search", "--sync", "--onlyvisible", "--name", "^Marlek trip computer$"});
    ASSERT_TRUE(found && !found->empty()) << "no window";
    // A second one would be a message box of the program's, which can cover the button.
    ASSERT_EQ(found->find('\n'), found->size() - 1)
        << "windows titled as the program's:\n" << *found;
    window = found->substr(0, found->size() - 1);
    std::optional<Placement> last;
    const bool settled = WaitUntil(
        [&] {
          const std::optional<std::string> shell =
              RunTool({NIVRA_XDOTOOL, "getwindowgeometry", "--shell", window});
          if (!shell) return false;
          const Placement now{ShellValue(*shell, "X"), ShellValue(*shell, "Y"),
                              ShellValue(*shell, "WIDTH"), ShellValue(*shell, "HEIGHT")};
          const bool still = last == now;
          last = now;
          return still;
        },
        30000, 500);
    ASSERT_TRUE(settled) << "the window kept moving, or has no geometry";
    placement = *last;
    ASSERT_EQ(placement.width, kWindowWidth);
    ASSERT_EQ(placement.height, kWindowHeight);
  }

  // Presses "ЗАПРАВКА" as a user does: the pointer comes onto the button from off the window,
  // and the button is held down for a tenth of a second. Fails before the press unless the
  // pointer is on the button with no other window over it, so that a miss is told apart from
  // a click the program dropped. `where` is told where the press went.
  void ClickRefuel(const std::string& window, const Placement& at, std::string& where) {
    const std::string x = std::to_string(at.x + kRefuelX);
    const std::string y = std::to_string(at.y + kRefuelY);
    where = "(" + x + ", " + y + ") on the screen";
    ASSERT_TRUE(RunTool({NIVRA_XDOTOOL, "mousemove", "0", "0"}));  // the corner, off the window
    ASSERT_TRUE(RunTool({NIVRA_XDOTOOL, "mousemove", x, y}));
    const std::optional<std::string> pointer =
        RunTool({NIVRA_XDOTOOL, "getmouselocation", "--shell"});
    ASSERT_TRUE(pointer.has_value()) << "no pointer location";
    ASSERT_TRUE(std::to_string(ShellValue(*pointer, "X")) == x &&
                std::to_string(ShellValue(*pointer, "Y")) == y &&
                std::to_string(ShellValue(*pointer, "WINDOW")) == window)
        << "the click would miss: the pointer is not on the button at " << where
        << " in window " << window << " but at\n" << *pointer;
    ASSERT_TRUE(RunTool({NIVRA_XDOTOOL, "mousedown", "1", "sleep", "0.1", "mouseup", "1"}));
  }

  // Waits for the simulator's silence, then presses "ЗАПРАВКА" and waits for the history row.
  void RefuelWhenSilent(const std::string& truth, size_t rowsBefore) {
    ASSERT_TRUE(WaitUntil([&] { return TruthOf(truth, "faults_silence") >= 3; }, 120000))
        << "the simulator never fell silent";
    Placement placement;
    ASSERT_NO_FATAL_FAILURE(FindSettledWindow(window, placement));
    std::string where;
    ASSERT_NO_FATAL_FAILURE(ClickRefuel(window, placement, where));
    ASSERT_TRUE(WaitUntil(
        [&] { return HistoryRows(shell_test::ReadFile(dir / "history.csv")).size() > rowsBefore; },
        60000))
        << "the click reached the button at " << where
        << " with no window over it, yet no history row came within 60 s";
  }
};

}  // namespace

TEST_F(Calibration, SecondTankMatchesTheFuelBurnedAfterCalibrating) {
  ASSERT_NO_FATAL_FAILURE(StartX());
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display};

  // Tank 1: 40 s at 90 km/h, then the refuel.
  shell_test::ChildProcess sim1;
  ASSERT_NO_FATAL_FAILURE(StartTank(sim1, dir / "truth1.txt", 40));
  ASSERT_NO_FATAL_FAILURE(
      PrepareFolder("[Main]\nCOM=" + LinkPath() + "\ninj_vol=160\n[History]\nfile=history.csv\n"));
  ASSERT_NO_FATAL_FAILURE(Launch(nivra, env));
  ASSERT_NO_FATAL_FAILURE(RefuelWhenSilent(dir / "truth1.txt", 0));
  const double burned1 = TruthOf(dir / "truth1.txt", "fuel_l");
  ASSERT_GT(burned1, 0.02) << "the car burned next to nothing";
  ASSERT_NO_FATAL_FAILURE(TerminateNivra());
  sim1.Signal(SIGTERM);
  sim1.WaitExit(10000);

  // The litres pumped are what the car burned: calibrate and apply, with the program closed.
  const std::optional<std::string> calibrated =
      RunTool({NIVRA_HISTORY, "--settings", dir / "nivra.ini", "--calibrate",
           std::to_string(burned1), "--apply"});
  ASSERT_TRUE(calibrated.has_value()) << shell_test::ReadFile(dir / "tool.err");
  const auto injVol = IniNumber(IniText(), "Main", "inj_vol");
  ASSERT_TRUE(injVol.has_value()) << IniText();
  EXPECT_NEAR(*injVol, kTrueFlow, kTrueFlow * 0.01) << *calibrated;

  // Tank 2, after a restart with the corrected flow.
  shell_test::ChildProcess sim2;
  ASSERT_NO_FATAL_FAILURE(StartTank(sim2, dir / "truth2.txt", 40));
  shell_test::ChildProcess second;
  ASSERT_NO_FATAL_FAILURE(Launch(second, env));
  ASSERT_NO_FATAL_FAILURE(RefuelWhenSilent(dir / "truth2.txt", 1));
  const double burned2 = TruthOf(dir / "truth2.txt", "fuel_l");

  const auto rows = HistoryRows(shell_test::ReadFile(dir / "history.csv"));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 11u);
  ASSERT_EQ(rows[1].size(), 11u);
  EXPECT_EQ(rows[0][1], "tank");
  EXPECT_EQ(Number(rows[0][8]), kConfiguredFlow);
  const double measured1 = Number(rows[0][3]);
  const double measured2 = Number(rows[1][3]);
  // About 7 % low before: 160 / 172 = 0.930.
  EXPECT_NEAR(measured1 / burned1, kConfiguredFlow / kTrueFlow, 0.005);
  EXPECT_NEAR(measured2, burned2, burned2 * 0.01);
  RecordProperty("tank1_measured_l", std::to_string(measured1));
  RecordProperty("tank1_burned_l", std::to_string(burned1));
  RecordProperty("tank2_measured_l", std::to_string(measured2));
  RecordProperty("tank2_burned_l", std::to_string(burned2));
  std::cout << "tank 1: measured " << measured1 << " l, burned " << burned1 << " l; inj_vol "
            << *injVol << "; tank 2: measured " << measured2 << " l, burned " << burned2
            << " l\n";
  TerminateNivra(second);
  // The run's history and settings stay in the build folder for a person to look at.
  std::filesystem::create_directories(NIVRA_OUTPUT_DIR);
  shell_test::WriteFile(std::string(NIVRA_OUTPUT_DIR) + "/history.csv",
                        shell_test::ReadFile(dir / "history.csv"));
  shell_test::WriteFile(std::string(NIVRA_OUTPUT_DIR) + "/nivra.ini", IniText());
}

}  // namespace e2e
