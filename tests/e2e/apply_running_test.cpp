// nivra-history --apply while the trip computer runs: the request goes over the program's
// second-start socket to the real program (offscreen), which applies it in its window and
// answers; or the tool says clearly why not. A real second process, a real socket, the real
// settings file and fuel log on disk.

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/raise_request.h"
#include "tests/e2e/e2e_support.h"
#include "tests/history_tool/sample_history.h"

namespace e2e {
namespace {

struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};

class ApplyWhileRunning : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    shell_test::WriteFile(dir / "history.csv", std::string(kSampleHistory));
    StartSim({"--speed", "30"});
    StartNivra("[Main]\ninj_vol=160\n[History]\nfile=history.csv\n");
    // Its event loop runs once it answers a raise; a request sent before would wait in the
    // socket until then.
    ASSERT_TRUE(WaitUntil([&] { return platform::RequestRaise(Socket(), 2000) == 0; }, 60000))
        << "the program never answered on " << Socket();
  }

  std::string Socket() const { return RuntimeDir() + "/nivra.sock"; }

  // nivra-history to its end, in English, finding the program where a user's shell would.
  ToolResult RunTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{NIVRA_HISTORY};
    argv.insert(argv.end(), args.begin(), args.end());
    shell_test::ChildProcess tool;
    ToolResult result;
    if (!tool.Start(argv, {"XDG_RUNTIME_DIR=" + RuntimeDir(), "LC_ALL=C", "LANG=C"}, {},
                    dir / "tool.err")) {
      return result;
    }
    while (std::optional<std::string> line = tool.ReadLine(30000)) result.out += *line + "\n";
    const std::optional<int> status = tool.WaitExit(30000);
    if (status && WIFEXITED(*status)) result.status = WEXITSTATUS(*status);
    result.err = shell_test::ReadFile(dir / "tool.err");
    return result;
  }

  std::optional<double> InjVol() const { return IniNumber(IniText(), "Main", "inj_vol"); }
};

// 27.5 l pumped against 26.6 measured: 160 x 27.5 / 26.6. The window puts it in force, saves
// it at once and records it beside the history; it is still there after the program's exit.
TEST_F(ApplyWhileRunning, ProgramAppliesItAndAnswers) {
  const ToolResult run = RunTool({"--settings", dir / "nivra.ini", "--calibrate", "27.5",
                                  "--apply"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("applied by the running trip computer: [Main] inj_vol=165.413533834586\n"),
            std::string::npos)
      << run.out;
  ASSERT_TRUE(InjVol().has_value()) << IniText();
  EXPECT_DOUBLE_EQ(*InjVol(), 165.413533834586);
  const std::string log = shell_test::ReadFile(dir / "history.csv.fuel");
  EXPECT_NE(log.find(",160,165.413533834586,1\n"), std::string::npos) << log;
  TerminateNivra();
  EXPECT_DOUBLE_EQ(InjVol().value_or(0), 165.413533834586) << IniText();
}

// Forced past the tool's bounds, the program still refuses it, and says why.
TEST_F(ApplyWhileRunning, ProgramRefusesAFactorBeyondItsBounds) {
  const ToolResult run = RunTool({"--settings", dir / "nivra.ini", "--calibrate", "60",
                                  "--force", "--apply"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("nivra-history: the running trip computer refused the calibration: "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("outside 0.5 to 2"), std::string::npos) << run.err;
  EXPECT_EQ(InjVol(), 160);
}

// A settings file in the program's folder that is not the one it runs with.
TEST_F(ApplyWhileRunning, ProgramRefusesAnotherSettingsFile) {
  shell_test::WriteFile(dir / "other.ini", "[Main]\ninj_vol=160\n[History]\nfile=history.csv\n");
  const ToolResult run = RunTool({"--settings", dir / "other.ini", "--calibrate", "27.5",
                                  "--apply"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "nivra-history: the running trip computer refused the calibration: its "
                     "settings file is " + dir / "nivra.ini" + ", not " + dir / "other.ini" +
                     "\n");
  EXPECT_EQ(shell_test::ReadFile(dir / "other.ini"),
            "[Main]\ninj_vol=160\n[History]\nfile=history.csv\n");
  EXPECT_EQ(InjVol(), 160);
}

// A program that does not answer (stopped here) keeps the tool no longer than its deadline;
// when it runs again, the request the tool gave up on is not carried out.
TEST_F(ApplyWhileRunning, NoAnswerInTimeIsRefusedAndNotAppliedLater) {
  ASSERT_TRUE(nivra.Signal(SIGSTOP));
  const ToolResult run = RunTool({"--settings", dir / "nivra.ini", "--calibrate", "27.5",
                                  "--apply"});
  ASSERT_TRUE(nivra.Signal(SIGCONT));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "nivra-history: the running trip computer did not answer within 5 s; "
                     "nothing written\n");
  // Once it answers a raise again, it has come to the request left in its socket.
  ASSERT_TRUE(WaitUntil([&] { return platform::RequestRaise(Socket(), 2000) == 0; }, 60000));
  EXPECT_EQ(InjVol(), 160);
  EXPECT_EQ(shell_test::ReadFile(dir / "history.csv.fuel").find("calibration,"),
            std::string::npos);
}

}  // namespace
}  // namespace e2e
