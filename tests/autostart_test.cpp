// nivra --autostart on|off, run as the user would: the real program, a real configuration folder.

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shell/child_process.h"

namespace {

// The status stays -1 unless the program exits by itself within the wait. A failed start, a
// timeout or death by a signal therefore never equals the 0, 1 or 2 that the tests expect.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Autostart : public testing::Test {
 protected:
  // The program with `args`, XDG_CONFIG_HOME and HOME as given ("" leaves the variable out).
  Outcome Nivra(const std::vector<std::string>& args, const std::string& configHome,
            const std::string& home) {
    std::vector<std::string> argv = {NIVRA_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    shell_test::ChildProcess process;
    Outcome run;
    if (!process.Start(argv, {"XDG_CONFIG_HOME=" + configHome, "HOME=" + home}, dir.path(),
                       dir / "err")) {
      // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot stand
      // in a function that returns an Outcome. The status of -1 then fails the caller's check too.
      ADD_FAILURE() << "nivra did not start";
      return run;
    }
    while (const auto line = process.ReadLine(30000)) run.out += *line + "\n";
    // The loop above has taken the output until ReadLine gave no more lines. Each line got its
    // "\n" back, which is why the expected texts end in one.
    const std::optional<int> status = process.WaitExit(30000);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first.
    if (status && WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
    // Read after the wait, so that what the program wrote up to its exit is in the file.
    run.err = shell_test::ReadFile(dir / "err");
    return run;
  }
  // With no HOME there is no ~/.config to fall back on: the entry can only come from
  // XDG_CONFIG_HOME.
  Outcome Nivra(const std::vector<std::string>& args) { return Nivra(args, config(), ""); }

  std::string config() const { return dir / "config"; }
  std::string entry() const { return config() + "/autostart/nivra.desktop"; }

  // GoogleTest builds a new fixture for each test, so each starts without a config folder. Runs
  // within one test share it, which the tests that run the program twice rely on.
  shell_test::TempDir dir;
};

TEST_F(Autostart, On_WritesAFullScreenEntryThatValidates) {
  const Outcome run = Nivra({"--autostart", "on"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "autostart on: " + entry() + " starts nivra full screen at login\n");
  const std::string text = shell_test::ReadFile(entry());
  // The line ends on both sides make this match a whole line: TryExec= or a further argument would
  // not pass.
  EXPECT_NE(text.find("\nExec=nivra --fullscreen\n"), std::string::npos) << text;
  const std::string validate = std::string(NIVRA_DESKTOP_FILE_VALIDATE) + " " + entry() + " > " +
                               dir / "validate.log" + " 2>&1";
  EXPECT_EQ(std::system(validate.c_str()), 0) << shell_test::ReadFile(dir / "validate.log");
  // The validator can print warnings and still exit with 0, so its log must be empty as well.
  EXPECT_EQ(shell_test::ReadFile(dir / "validate.log"), "");
}

// An entry of an older version, or one the user edited, is replaced by the current one.
TEST_F(Autostart, OnOverAnOldEntry_RenewsIt) {
  ASSERT_EQ(Nivra({"--autostart=on"}).status, 0);
  // The expected text is taken from a first run, not spelled out here. That run uses the "=" form
  // and the later one the two-word form, so both must write the same entry.
  const std::string current = shell_test::ReadFile(entry());
  // This entry lacks --fullscreen, so keeping it would fail the comparison below.
  ASSERT_TRUE(shell_test::WriteFile(entry(), "[Desktop Entry]\nExec=nivra\n"));
  const Outcome run = Nivra({"--autostart", "on"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(shell_test::ReadFile(entry()), current);
}

TEST_F(Autostart, Off_RemovesTheEntryAndSaysSoWhenThereWasNone) {
  ASSERT_EQ(Nivra({"--autostart", "on"}).status, 0);
  Outcome run = Nivra({"--autostart", "off"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "autostart off: removed " + entry() + "\n");
  struct stat info {};
  EXPECT_NE(stat(entry().c_str(), &info), 0);
  // Switching off twice is no error: the status is 0 again and only the message differs.
  run = Nivra({"--autostart=off"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "autostart off: there was no " + entry() + "\n");
}

// The XDG rule: a relative XDG_CONFIG_HOME, or none, means ~/.config.
TEST_F(Autostart, NoAbsoluteConfigHome_UsesTheHomeFolder) {
  // Both rounds share one home folder, so the second finds the entry of the first and must still
  // report the same path.
  for (const std::string configHome : {"", "relative/config"}) {
    const Outcome run = Nivra({"--autostart", "on"}, configHome, dir / "home");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "autostart on: " + dir / "home/.config/autostart/nivra.desktop" +
                           " starts nivra full screen at login\n");
  }
}

// A file where the folder should be: the entry cannot be written, and nothing else is touched.
TEST_F(Autostart, FolderCannotBeMade_FailsWithTheReason) {
  // A regular file as a parent folder makes the system answer ENOTDIR, whose text ends the
  // expected message.
  ASSERT_TRUE(shell_test::WriteFile(config(), "not a folder"));
  const Outcome run = Nivra({"--autostart", "on"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "nivra: cannot write the autostart entry " + entry() + ": Not a directory\n");
  EXPECT_EQ(shell_test::ReadFile(config()), "not a folder");
}

// A folder in the entry's place cannot be removed as a file.
TEST_F(Autostart, EntryCannotBeRemoved_FailsWithTheReason) {
  // mkdir makes one level at a time, so the parents come first.
  ASSERT_EQ(mkdir(config().c_str(), 0700), 0);
  ASSERT_EQ(mkdir((config() + "/autostart").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(entry().c_str(), 0700), 0);
  const Outcome run = Nivra({"--autostart", "off"});
  EXPECT_EQ(run.status, 1);
  // rfind from position 0 asks whether the text starts so. The reason after it is left open, since
  // systems differ in the error they give for unlinking a folder.
  EXPECT_EQ(run.err.rfind("nivra: cannot remove the autostart entry " + entry() + ": ", 0), 0)
      << run.err;
}

struct BadValue {
  const char* name;
  std::vector<std::string> args;
};
// GoogleTest finds this by the argument's namespace and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const BadValue& c, std::ostream* os) { *os << c.name; }

class AutostartBadValue : public Autostart, public testing::WithParamInterface<BadValue> {};

TEST_P(AutostartBadValue, IsAUsageErrorAndWritesNothing) {
  const Outcome run = Nivra(GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("nivra: --autostart takes on or off"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Usage: nivra"), std::string::npos) << run.err;
  struct stat info {};
  // Not even the config folder may appear, so the value has to be checked before any folder is
  // made.
  EXPECT_NE(stat(config().c_str(), &info), 0);
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. In ControlBytes the hex escape stops at '[', which is no hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartBadValue,
    testing::Values(BadValue{"Missing", {"--autostart"}}, BadValue{"Yes", {"--autostart", "yes"}},
                    BadValue{"UpperCase", {"--autostart=ON"}}, BadValue{"Empty", {"--autostart="}},
                    BadValue{"ControlBytes", {"--autostart", "o\x1b[2Jn"}}),
    [](const testing::TestParamInfo<BadValue>& info) { return info.param.name; });

}  // namespace
