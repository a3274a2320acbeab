// The installed layout: the launcher runs a copy of the program from the user's own folder,
// where the program can keep its nivra.ini, and renews that copy after an upgrade.

#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "tests/e2e/e2e_support.h"

namespace e2e {

class InstalledLauncher : public EndToEnd {
 protected:
  void Install() {
    shell_test::ChildProcess install;
    ASSERT_TRUE(install.Start({NIVRA_CMAKE, "--install", NIVRA_BUILD_DIR, "--prefix", prefix()},
                              {}, {}, dir / "install.err"));
    while (install.ReadLine(60000)) {
    }
    const std::optional<int> status = install.WaitExit(60000);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << shell_test::ReadFile(dir / "install.err");
  }

  void RunUntilPolling(shell_test::ChildProcess& process) {
    ASSERT_TRUE(process.Start({prefix() + "/bin/nivra"},
                              {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + RuntimeDir(),
                               "XDG_DATA_HOME=" + dir / "data",
                               "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir / "no-bus"},
                              dir.path(), dir / "launcher.err"));
    const double replies = TruthValue("replies");
    ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= replies + 10; }, 30000))
        << "the installed program did not poll: " << shell_test::ReadFile(dir / "launcher.err");
  }

  std::string prefix() const { return dir / "prefix"; }
  std::string userFolder() const { return dir / "data/nivra"; }
};

TEST_F(InstalledLauncher, RunsACopyInTheUsersFolderKeepsItsSettingsAndRenewsItAfterAnUpgrade) {
  Install();
  StartSim({"--speed", "30"});
  ASSERT_EQ(mkdir((dir / "data").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(userFolder().c_str(), 0700), 0);
  ASSERT_TRUE(shell_test::WriteFile(userFolder() + "/nivra.ini",
                                    "[Main]\nCOM=" + LinkPath() + "\ninj_vol=175\n"));

  shell_test::ChildProcess first;
  RunUntilPolling(first);
  const std::string installed = prefix() + "/lib/nivra/nivra";
  EXPECT_EQ(shell_test::ReadFile(userFolder() + "/nivra"), shell_test::ReadFile(installed));
  TerminateNivra(first);  // the launcher replaced itself by the program: same process
  const std::string ini = shell_test::ReadFile(userFolder() + "/nivra.ini");
  EXPECT_EQ(IniValue(ini, "Main", "inj_vol"), "175");
  EXPECT_EQ(IniValue(ini, "Main", "COM"), LinkPath());

  // An upgrade: a different installed program (bytes after the end of an ELF file are inert).
  { std::ofstream(installed, std::ios::app) << "upgrade"; }
  shell_test::ChildProcess second;
  RunUntilPolling(second);
  EXPECT_EQ(shell_test::ReadFile(userFolder() + "/nivra"), shell_test::ReadFile(installed));
  TerminateNivra(second);
  EXPECT_EQ(IniValue(shell_test::ReadFile(userFolder() + "/nivra.ini"), "Main", "inj_vol"), "175");
}

}  // namespace e2e
