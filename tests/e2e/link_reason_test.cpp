// Why the link is down, as the whole program says it on stderr: once for each reason, however
// often the open is retried (every 100 ms), and once when the link works again.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

constexpr int kRetriesMs = 3000;  // some 30 failed opens
constexpr uid_t kNobody = 65534;

// The lines about the ECU port, in order.
std::vector<std::string> PortLines(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  std::string line;
  while (std::getline(in, line))
    if (line.find("ECU port") != std::string::npos) lines.push_back(line);
  return lines;
}

std::string Cannot(const std::string& path, int error) {
  return "Marlek trip computer: cannot open the ECU port " + path + ": " + std::strerror(error);
}

std::string WorksAgain(const std::string& path) {
  return "Marlek trip computer: the ECU port " + path + " works again";
}

class LinkReason : public EndToEnd {
 protected:
  // The program with an English locale, so the system's reasons read as the test expects.
  void StartNivraAs(bool nobody) {
    PrepareFolder("");
    std::vector<std::string> argv = {dir / "nivra"};
    if (nobody) {
      for (const std::string& path : {dir.path(), RuntimeDir(), dir / "nivra", dir / "nivra.ini"})
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    ASSERT_TRUE(nivra.Start(argv,
                            {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + RuntimeDir(),
                             "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir / "no-system-bus", "LC_ALL=C"},
                            dir.path(), dir / "nivra.err"));
  }

  bool SaysWithin(const std::vector<std::string>& lines, int timeoutMs) {
    return WaitUntil([&] { return PortLines(NivraErrors()).size() >= lines.size(); }, timeoutMs) &&
           PortLines(NivraErrors()) == lines;
  }
};

TEST_F(LinkReason, MissingDeviceIsToldOnceAndItsArrivalOnce) {
  StartNivraAs(false);
  const std::vector<std::string> missing = {Cannot(LinkPath(), ENOENT)};
  ASSERT_TRUE(SaysWithin(missing, 20000)) << NivraErrors();
  usleep(kRetriesMs * 1000);
  EXPECT_EQ(PortLines(NivraErrors()), missing) << NivraErrors();

  StartSim({"--speed", "30"});  // the adapter is plugged in
  EXPECT_TRUE(SaysWithin({missing[0], WorksAgain(LinkPath())}, 30000)) << NivraErrors();
  usleep(kRetriesMs * 1000);
  EXPECT_EQ(PortLines(NivraErrors()).size(), 2u) << NivraErrors();
  TerminateNivra();
}

// As root nothing is refused: the program runs as nobody, and the device belongs to root and
// group dialout (where there is one), mode 0660, as a USB adapter does on Debian.
TEST_F(LinkReason, RefusedDeviceNamesItsGroupOnceAndTheGrantOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the device to a group";
  StartSim({"--speed", "30"});
  char device[PATH_MAX];
  ASSERT_NE(realpath(LinkPath().c_str(), device), nullptr);
  const group* dialout = getgrnam("dialout");
  ASSERT_EQ(chown(device, 0, dialout ? dialout->gr_gid : 0), 0);
  ASSERT_EQ(chmod(device, 0660), 0);
  struct stat st {};
  ASSERT_EQ(stat(device, &st), 0);
  const group* owner = getgrgid(st.st_gid);
  const std::string groupName = owner ? owner->gr_name : std::to_string(st.st_gid);

  StartNivraAs(true);
  const std::vector<std::string> refused = {
      Cannot(LinkPath(), EACCES) + " (the device belongs to group " + groupName +
      "; add this user to it and log in again)"};
  ASSERT_TRUE(SaysWithin(refused, 20000)) << NivraErrors();
  usleep(kRetriesMs * 1000);
  EXPECT_EQ(PortLines(NivraErrors()), refused) << NivraErrors();

  ASSERT_EQ(chmod(device, 0666), 0);  // access granted
  EXPECT_TRUE(SaysWithin({refused[0], WorksAgain(LinkPath())}, 30000)) << NivraErrors();
  TerminateNivra();
}

// A device that no group may use is no matter of joining one: the mode and owner are said.
TEST_F(LinkReason, RefusedDeviceOfItsOwnerAloneSaysItsModeAndOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the device away and run as nobody";
  StartSim({"--speed", "30"});
  char device[PATH_MAX];
  ASSERT_NE(realpath(LinkPath().c_str(), device), nullptr);
  ASSERT_EQ(chown(device, 0, 0), 0);
  ASSERT_EQ(chmod(device, 0600), 0);
  StartNivraAs(true);
  const std::vector<std::string> refused = {Cannot(LinkPath(), EACCES) +
                                            " (the device is crw------- root:root)"};
  ASSERT_TRUE(SaysWithin(refused, 20000)) << NivraErrors();
  TerminateNivra();
}

// A port name with a terminal's title sequence, and a folder whose name holds a line break:
// each line on stderr shows them escaped, and stays one line that no one else wrote.
TEST_F(LinkReason, ControlCharactersInNamesAreShownEscaped) {
  const std::string folder = dir / "car\nMarlek trip computer: forged";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  PrepareFolder("[Main]\nCOM=\x1b]0;owned\x07\n", folder);
  Launch(nivra, {"LC_ALL=C"}, folder);
  ASSERT_TRUE(SaysWithin({"Marlek trip computer: cannot open the ECU port \\e]0;owned\\a: No "
                          "such file or directory"},
                         20000))
      << NivraErrors();
  EXPECT_EQ(NivraErrors().find_first_of("\x1b\x07"), std::string::npos) << NivraErrors();

  const std::string otherRuntime = dir / "other-runtime";  // another session's second copy
  ASSERT_EQ(mkdir(otherRuntime.c_str(), 0700), 0);
  shell_test::ChildProcess second;
  Launch(second, {"XDG_RUNTIME_DIR=" + otherRuntime}, folder);
  ASSERT_TRUE(second.WaitExit(15000).has_value());
  EXPECT_EQ(shell_test::ReadFile(dir / "nivra-2.err"),
            "Marlek trip computer: " + dir / "car\\nMarlek trip computer: forged/nivra.ini" +
                " is in use by process " + std::to_string(nivra.pid()) + "; this copy ends\n");
  TerminateNivra();
}

}  // namespace
}  // namespace e2e
