// Single instance and the survival of a broken link, for the whole program.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "tests/e2e/e2e_support.h"
#include "tests/shell/private_bus.h"

namespace e2e {

struct SecondStart {
  const char* name;
  bool ownFolder;  // a second copy elsewhere: the rule is per user, not per folder
};

void PrintTo(const SecondStart& start, std::ostream* out) { *out << start.name; }

class SecondInstance : public EndToEnd, public ::testing::WithParamInterface<SecondStart> {};

TEST_P(SecondInstance, EndsAtOnceWithZeroAndLeavesTheFirstAlone) {
  StartSim({"--speed", "30"});
  StartNivra("");
  // Polling shows the window exists, and with it the lock.
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= 10; }, 30000));
  {
    platform::SingleInstance probe(RuntimeDir() + "/nivra.lock");
    ASSERT_EQ(probe.TryAcquire(), platform::SingleInstance::Result::Busy);
  }

  std::string folder = dir.path();
  if (GetParam().ownFolder) {
    folder = dir / "second";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    PrepareFolder("[Main]\nCOM=" + LinkPath() + "\ninj_vol=200\n", folder);
  }
  const std::string firstIni = IniText();
  const std::string secondIni = shell_test::ReadFile(folder + "/nivra.ini");

  shell_test::ChildProcess second;
  Launch(second, {}, folder);
  const std::optional<int> status = second.WaitExit(10000);
  ASSERT_TRUE(status.has_value()) << "the second instance is still running after 10 s";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(shell_test::ReadFile(folder + "/nivra.ini"), secondIni) << "the second one wrote";
  // One line naming the first one and its settings file (not the second's own).
  EXPECT_EQ(shell_test::ReadFile(dir / "nivra-2.err"),
            "Marlek trip computer: already running as process " + std::to_string(nivra.pid()) +
                ", settings file " + (dir / "nivra.ini") + "; this start ends\n");

  EXPECT_TRUE(nivra.Running());
  const double replies = TruthValue("replies");
  EXPECT_TRUE(WaitUntil([&] { return TruthValue("replies") >= replies + 10; }, 20000))
      << "the first instance stopped polling";
  EXPECT_EQ(IniText(), firstIni);
  TerminateNivra();
}

INSTANTIATE_TEST_SUITE_P(Starts, SecondInstance,
                         ::testing::Values(SecondStart{"SameFolder", false},
                                           SecondStart{"OtherFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same two copies on a real X server: the second brings the first one's window back.
class SecondInstanceOnScreen : public EndToEnd {
 protected:
  // Runs xdotool to its end; its stdout, or nullopt when it failed (as a search that finds
  // nothing does) or took over 30 s.
  std::optional<std::string> Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), NIVRA_XDOTOOL);
    shell_test::ChildProcess tool;
    if (!tool.Start(args, {"DISPLAY=" + display}, {}, dir / "xdotool.err")) return std::nullopt;
    std::string out;
    while (std::optional<std::string> line = tool.ReadLine(30000)) out += *line + "\n";
    const std::optional<int> status = tool.WaitExit(30000);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return out;
  }
  bool WindowVisible() {
    return Xdotool({"search", "--onlyvisible", "--name", "^Marlek trip computer$"}).has_value();
  }

  shell_test::ChildProcess xvfb;
  std::string display;
};

// The window taken off the screen as a window manager does when it iconifies it (Xvfb has
// none to ask): after the second start it is on the screen again, and the first copy runs on.
TEST_F(SecondInstanceOnScreen, HiddenWindowComesBackAndTheSecondEndsWithItsLine) {
  const std::optional<std::string> started = StartXvfb(xvfb, dir / "xvfb.err");
  ASSERT_TRUE(started.has_value()) << "Xvfb gave no display";
  display = *started;
  const std::vector<std::string> onScreen = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display};
  StartSim({"--speed", "30"});
  StartNivra("", onScreen);
  const std::optional<std::string> found =
      Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Marlek trip computer$"});
  ASSERT_TRUE(found && !found->empty()) << "no window titled \"Marlek trip computer\"";
  const std::string window = found->substr(0, found->find('\n'));
  ASSERT_TRUE(Xdotool({"windowunmap", "--sync", window}));
  ASSERT_FALSE(WindowVisible()) << "the window is still on the screen";

  shell_test::ChildProcess second;
  Launch(second, onScreen);
  const std::optional<int> status = second.WaitExit(10000);
  ASSERT_TRUE(status.has_value()) << "the second instance is still running after 10 s";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(shell_test::ReadFile(dir / "nivra-2.err"),
            "Marlek trip computer: already running as process " + std::to_string(nivra.pid()) +
                ", settings file " + (dir / "nivra.ini") + "; this start ends\n");

  EXPECT_TRUE(WaitUntil([&] { return WindowVisible(); }, 10000, 200))
      << "the first window did not come back";
  EXPECT_TRUE(nivra.Running());
  TerminateNivra();
}

// Started from a terminal without a desktop, or with a display that is gone: one line that
// names what is missing and status 1, no core dump, no settings file made. Where Qt ends the
// start for another reason, its own words come first, then the program's line.
struct DisplayCase {
  const char* name;
  std::vector<std::string> env;
  const char* says;
  const char* qtSays = "";  // the start of what Qt says before the program's line
};
void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

class NoDisplay : public EndToEnd, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(NoDisplay, OneLineAndStatusOne) {
  ASSERT_TRUE(shell_test::CopyExecutable(NIVRA_PROGRAM, dir / "nivra"));
  std::vector<std::string> env = {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="};
  env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
  Launch(nivra, env);
  const std::optional<int> status = nivra.WaitExit(30000);
  ASSERT_TRUE(status.has_value()) << "still running";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  const std::string programLine = std::string("Marlek trip computer: ") + GetParam().says + "\n";
  const std::string errors = NivraErrors();
  if (*GetParam().qtSays == 0) {
    EXPECT_EQ(errors, programLine);
  } else {
    EXPECT_EQ(errors.rfind(GetParam().qtSays, 0), 0u) << errors;
    ASSERT_GE(errors.size(), programLine.size()) << errors;
    EXPECT_EQ(errors.substr(errors.size() - programLine.size()), programLine) << errors;
    EXPECT_EQ(errors.find("Marlek trip computer: "), errors.size() - programLine.size()) << errors;
  }
  struct stat st {};
  EXPECT_NE(stat((dir / "nivra.ini").c_str(), &st), 0) << "a settings file was made";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoDisplay,
    ::testing::Values(
        DisplayCase{"NeitherVariableSet", {},
                    "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (start it in a "
                    "desktop session)"},
        DisplayCase{"X11ServerGone", {"DISPLAY=:1987"}, "cannot reach the display DISPLAY=:1987"},
        DisplayCase{"WaylandCompositorGone",
                    {"WAYLAND_DISPLAY=nivra-no-compositor", "QT_QPA_PLATFORM=wayland"},
                    "cannot reach the display WAYLAND_DISPLAY=nivra-no-compositor; "
                    "QT_QPA_PLATFORM=wayland"},
        // Qt's words on the display are heard also where the logging rules silence them.
        DisplayCase{"X11ServerGoneWithWarningsOff",
                    {"DISPLAY=:1987", "QT_LOGGING_RULES=*.warning=false"},
                    "cannot reach the display DISPLAY=:1987"},
        // A screen clear in the variable reaches the terminal only escaped.
        DisplayCase{"ControlCharactersInTheDisplayName", {"DISPLAY=:19\x1b[2J87"},
                    "cannot reach the display DISPLAY=:19\\e[2J87"},
        DisplayCase{"PlatformPluginMissing", {"DISPLAY=:1987", "QT_QPA_PLATFORM=nosuchplatform"},
                    "Qt cannot start the window, for the reason above; "
                    "QT_QPA_PLATFORM=nosuchplatform",
                    "qt.qpa.plugin: Could not find the Qt platform plugin \"nosuchplatform\" in "
                    "\"\"\nThis application failed to start because no Qt platform plugin could "
                    "be initialized."}),
    [](const auto& info) { return std::string(info.param.name); });

// --help and --version need no display and touch no settings file.
TEST_F(EndToEnd, HelpAndVersionAnswerWithoutADisplay) {
  ASSERT_TRUE(shell_test::CopyExecutable(NIVRA_PROGRAM, dir / "nivra"));
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    shell_test::ChildProcess process;
    ASSERT_TRUE(process.Start({dir / "nivra", option}, {"QT_QPA_PLATFORM=", "DISPLAY=",
                                                        "WAYLAND_DISPLAY="},
                              dir.path(), dir / "option.err"));
    const std::optional<std::string> first = process.ReadLine(30000);
    const std::optional<int> status = process.WaitExit(30000);
    ASSERT_TRUE(status.has_value() && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(first.value_or("").rfind(std::string(option) == "--help" ? "Usage: nivra" : "nivra ",
                                        0),
              0u)
        << first.value_or("");
    EXPECT_EQ(shell_test::ReadFile(dir / "option.err"), "");
  }
  struct stat st {};
  EXPECT_NE(stat((dir / "nivra.ini").c_str(), &st), 0) << "a settings file was made";
}

// Once the first instance has ended the lock is free again: the next start runs.
TEST_F(EndToEnd, StartAfterTheFirstEndedRuns) {
  StartSim({"--speed", "30"});
  StartNivra("");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= 10; }, 30000));
  TerminateNivra();

  shell_test::ChildProcess next;
  Launch(next);
  const double replies = TruthValue("replies");
  EXPECT_TRUE(WaitUntil([&] { return TruthValue("replies") >= replies + 10; }, 30000))
      << "the next start did not poll";
  EXPECT_TRUE(next.Running());
  TerminateNivra(next);
}

// The simulator drops the line for 3 s (its link vanishes, the program's port sees a hang-up)
// and comes back on a new pseudo-terminal under the same link: the program must live on,
// reopen the port by its name and count on.
TEST_F(EndToEnd, SurvivesAHangUpAndReconnects) {
  StartSim({"--speed", "40", "--hangup", "8:3"});
  StartNivra("");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("faults_hangup") >= 1; }, 40000))
      << "no hang-up happened";
  const double repliesBefore = TruthValue("replies");
  ASSERT_GT(repliesBefore, 10) << "the program did not poll before the hang-up";
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= repliesBefore + 30; }, 40000))
      << "the program did not reconnect";
  ASSERT_TRUE(nivra.Running());

  TerminateNivra();
  const double endedS = TruthValue("elapsed_s");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("elapsed_s") > endedS + 0.5; }, 10000));
  const auto total = IniCounter(IniText(), "Total");
  ASSERT_TRUE(total.has_value());
  // The first reply after the gap carries the whole gap, on both sides.
  EXPECT_NEAR(total->hours * 3600, TruthValue("hours") * 3600, 0.5);
  EXPECT_NEAR(total->distanceKm, TruthValue("distance_km"),
              0.01 * TruthValue("distance_km") + 40 * 0.5 / 3600);
}

// A system bus that takes the login and never answers Hello, a silent TCP peer, or one that
// answers the probe and then stalls Qt D-Bus's own connection, costs the power events only:
// the program polls, says so, and ends on SIGTERM with its counters saved.
struct StallingBusCase {
  const char* name;
  shell_test::FakeBus::Transport transport;
  shell_test::FakeBus::Script script;
};
void PrintTo(const StallingBusCase& c, std::ostream* out) { *out << c.name; }

class StallingSystemBus : public EndToEnd,
                          public ::testing::WithParamInterface<StallingBusCase> {};

TEST_P(StallingSystemBus, PollsAndEndsOnSigtermWithCountersSaved) {
  shell_test::FakeBus bus(GetParam().transport, GetParam().script);
  ASSERT_FALSE(bus.address().empty()) << "no listening socket";
  StartSim({"--speed", "40"});
  StartNivra("", {"DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()});
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= 20; }, 30000))
      << "the program does not poll";
  ASSERT_TRUE(WaitUntil([&] { return NivraErrors().find(bus.address()) != std::string::npos; },
                        15000))
      << "nothing said about the bus: " << NivraErrors();

  EndsOnSigtermWithCountersSaved();
}

// libdbus gives Qt D-Bus's Hello 25 s; Qt then drops the connection unclosed, which libdbus
// takes for a bug of the program's and ends the process (status 134, no exit save).
TEST_F(EndToEnd, SystemBusThatNeverAnswersQtsHelloCostsOnlyThePowerEvents) {
  shell_test::FakeBus bus(shell_test::FakeBus::Transport::kUnixPath,
                          shell_test::FakeBus::Script::kHelloOnceThenNoHello);
  ASSERT_FALSE(bus.address().empty()) << "no listening socket";
  StartSim({"--speed", "40"});
  StartNivra("", {"DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()});
  ASSERT_TRUE(WaitUntil([&] { return NivraErrors().find(bus.address()) != std::string::npos; },
                        15000))
      << "nothing said about the bus: " << NivraErrors();
  const auto said = std::chrono::steady_clock::now();
  // Past libdbus's 25 s for the reply.
  WaitUntil([&] { return !nivra.Running(); }, 32000);
  ASSERT_TRUE(nivra.Running()) << "nivra ended "
                               << std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::steady_clock::now() - said).count()
                               << " s after the line about the bus";
  const double replies = TruthValue("replies");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= replies + 5; }, 10000))
      << "the program does not poll";

  EndsOnSigtermWithCountersSaved();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StallingSystemBus,
    ::testing::Values(StallingBusCase{"LoginThenNoHello", shell_test::FakeBus::Transport::kUnixPath,
                                      shell_test::FakeBus::Script::kLoginThenStall},
                      StallingBusCase{"SilentTcp", shell_test::FakeBus::Transport::kTcp,
                                      shell_test::FakeBus::Script::kSilent},
                      // The probe gets through; Qt D-Bus's own connection then stalls.
                      StallingBusCase{"HelloOnceThenStall",
                                      shell_test::FakeBus::Transport::kUnixPath,
                                      shell_test::FakeBus::Script::kHelloOnceThenStall}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace e2e
