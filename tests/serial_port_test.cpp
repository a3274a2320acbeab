#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/capability.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "src/Hardware.h"
#include "tests/hang_guard.h"
#include "tests/pty_pair.h"
#include "tests/support/sleep_counting_clock.h"

// A USB serial driver stands in for the pseudo-terminal's answer to the low-latency request
// while `offered` is set; every other ioctl goes to the kernel (the test links with
// --wrap=ioctl).
namespace {
struct FakeSerialDriver {
  bool offered = false;
  int flags = 0;            // what TIOCGSERIAL reports
  bool refuseSet = false;   // TIOCSSERIAL fails, as for a user who may not change the port
  std::vector<int> setFlags;  // every TIOCSSERIAL
} gDriver;
}  // namespace

extern "C" int __real_ioctl(int fd, unsigned long request, void* arg);
extern "C" int __wrap_ioctl(int fd, unsigned long request, void* arg) {
  if (gDriver.offered && request == TIOCGSERIAL) {
    *static_cast<serial_struct*>(arg) = serial_struct{};
    static_cast<serial_struct*>(arg)->flags = gDriver.flags;
    return 0;
  }
  if (gDriver.offered && request == TIOCSSERIAL) {
    gDriver.setFlags.push_back(static_cast<serial_struct*>(arg)->flags);
    if (gDriver.refuseSet) {
      errno = EPERM;
      return -1;
    }
    gDriver.flags = static_cast<serial_struct*>(arg)->flags;
    return 0;
  }
  return __real_ioctl(fd, request, arg);
}

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

size_t OpenDescriptorCount() {
  return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Tries to open `path` from a child process that lacks CAP_SYS_ADMIN, the capability that
// lets a process ignore a terminal's exclusive mode (the tests may run as root).
enum class ChildOpen { Opened, Busy, OtherError, NoChild };

ChildOpen OpenFromChildWithoutAdmin(const std::string& path) {
  const pid_t pid = fork();
  if (pid < 0) return ChildOpen::NoChild;
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) _exit(3);
    data[0].effective &= ~(1u << CAP_SYS_ADMIN);
    if (syscall(SYS_capset, &header, data) != 0) _exit(3);
    platform::PosixSerialDevice device;
    const int fd = device.Open(path);
    _exit(fd >= 0 ? 0 : errno == EBUSY ? 1 : 2);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return ChildOpen::NoChild;
  switch (WEXITSTATUS(status)) {
    case 0: return ChildOpen::Opened;
    case 1: return ChildOpen::Busy;
    case 2: return ChildOpen::OtherError;
    default: return ChildOpen::NoChild;
  }
}

termios AttrOf(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0) << std::strerror(errno);
  return t;
}

Bytes AllByteValues() {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(255 - i);  // 0xFF first, where a doubling shows
  return all;
}

class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.ok()) << pty.error(); }

  void OpenAndConfigure() {
    ASSERT_TRUE(port.Open(false, pty.slavePath()));
    ASSERT_TRUE(port.Configure());
  }

  int Read(uint8_t* buffer, int n) { return device.Read(port.handle, buffer, n); }

  test::PtyPair pty;
  platform::PosixSerialDevice device;
  TComPort port{device};
};

// ---- open, configure, close -------------------------------------------------------------

TEST_F(SerialPort, OpenConfigureCloseOnPseudoTerminal) {
  EXPECT_TRUE(port.Open(false, pty.slavePath()));
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.portName, pty.slavePath());
  EXPECT_TRUE(port.Configure());
  const int fd = port.handle;
  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor is gone
}

TEST_F(SerialPort, OpenWhenOpenReturnsFalseAndKeepsPort) {
  OpenAndConfigure();
  const int fd = port.handle;
  const size_t descriptors = OpenDescriptorCount();
  EXPECT_FALSE(port.Open(false, pty.slavePath()));
  EXPECT_EQ(port.handle, fd);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  ASSERT_TRUE(pty.WriteMaster({0x42}));
  uint8_t b = 0;
  EXPECT_EQ(Read(&b, 1), 1);
  EXPECT_EQ(b, 0x42);
}

TEST_F(SerialPort, PortIsTakenExclusivelyUntilClosed) {
  ASSERT_TRUE(port.Open(false, pty.slavePath()));
  int exclusive = 0;
  ASSERT_EQ(ioctl(port.handle, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  EXPECT_EQ(OpenFromChildWithoutAdmin(pty.slavePath()), ChildOpen::Busy);
  ASSERT_TRUE(port.Close());
  // A pseudo-terminal keeps its exclusive flag past the last close unless it is given up.
  EXPECT_EQ(OpenFromChildWithoutAdmin(pty.slavePath()), ChildOpen::Opened);
}

TEST_F(SerialPort, CloseOnClosedPortFailsAndReopenWorks) {
  EXPECT_FALSE(port.Close());
  OpenAndConfigure();
  ASSERT_TRUE(port.Close());
  EXPECT_FALSE(port.Close());
  OpenAndConfigure();
  ASSERT_TRUE(pty.WriteMaster({0x80}));
  uint8_t b = 0;
  EXPECT_EQ(Read(&b, 1), 1);
  EXPECT_EQ(b, 0x80);
}

// A name that cannot be opened as a terminal fails, and nothing stays open behind it.
class OpenFailure : public ::testing::TestWithParam<const char*> {};

TEST_P(OpenFailure, ReturnsInvalidHandleAndLeaksNothing) {
  platform::PosixSerialDevice device;
  const size_t descriptors = OpenDescriptorCount();
  EXPECT_EQ(device.Open(GetParam()), platform::kInvalidHandle);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Names, OpenFailure,
                         ::testing::Values("", "/nonexistent/ttyUSB0", "/dev/null", "/tmp"));

// The reason of a failed open is kept for the caller to tell the user; a good open clears it.
struct ReasonCase {
  const char* name;
  const char* path;
  int error;
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class OpenReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(OpenReason, IsTheErrnoOfTheFailedOpen) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  platform::PosixSerialDevice device;
  EXPECT_EQ(device.LastOpenError(), 0);
  EXPECT_EQ(device.Open(GetParam().path), platform::kInvalidHandle);
  EXPECT_EQ(device.LastOpenError(), GetParam().error);
  const int fd = device.Open(pty.slavePath());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(device.LastOpenError(), 0);
  device.Close(fd);
}

INSTANTIATE_TEST_SUITE_P(Names, OpenReason,
                         ::testing::Values(ReasonCase{"Missing", "/nonexistent/ttyUSB0", ENOENT},
                                           ReasonCase{"Empty", "", ENOENT},
                                           ReasonCase{"NotATerminal", "/dev/null", ENOTTY},
                                           ReasonCase{"Folder", "/tmp", EISDIR}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs `body` in a child as user and group 65534 (nobody), since root is never refused a
// device; returns its exit code, or -1 when the child could not be run so.
int AsNobody(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    const bool dropped =
        geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
    _exit(dropped ? body() : 255);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

TEST(OpenReason, DeviceThisUserMayNotOpenIsEACCES) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  ASSERT_EQ(chmod(pty.slavePath().c_str(), 0600), 0);
  const int error = AsNobody([&] {
    platform::PosixSerialDevice device;
    return device.Open(pty.slavePath()) == platform::kInvalidHandle ? device.LastOpenError() : 0;
  });
  EXPECT_EQ(error, EACCES);
}

// A refused open tells who may use the device: its mode, owners, and whether the user is in
// its group (the user and group nobody here); where the device cannot be looked at, or access
// was not the reason, it tells nothing.
enum class Reach { kDirect, kThroughClosedFolder, kNowhere };
constexpr gid_t kNogroup = 65534;
struct GroupCase {
  const char* name;
  gid_t gid;  // the device's group
  mode_t mode;
  Reach reach;
  int error;
  const char* access;  // what the port tells: "type permissions owner:group member", or ""
};
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

std::string Described(const std::optional<platform::DeviceAccess>& access) {
  if (!access) return "";
  char permissions[8];
  std::snprintf(permissions, sizeof permissions, "%04o", access->permissions);
  return std::string(1, access->type) + " " + permissions + " " + access->owner + ":" +
         access->group + (access->userInGroup ? " member" : " stranger");
}

class RefusedOpen : public ::testing::TestWithParam<GroupCase> {};

TEST_P(RefusedOpen, TellsWhoMayUseTheDevice) {
  const GroupCase& c = GetParam();
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok()) << pty.error();
  ASSERT_EQ(chown(pty.slavePath().c_str(), geteuid(), c.gid), 0);
  ASSERT_EQ(chmod(pty.slavePath().c_str(), c.mode), 0);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("nivra-refused-" + std::to_string(getpid()));
  std::filesystem::create_directory(folder);
  std::string path = pty.slavePath();
  if (c.reach == Reach::kThroughClosedFolder) {
    path = folder / "tty";
    ASSERT_EQ(symlink(pty.slavePath().c_str(), path.c_str()), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  } else if (c.reach == Reach::kNowhere) {
    path = folder / "gone";
  }
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const int status = AsNobody([&] {
    platform::PosixSerialDevice device;
    TComPort port(device);  // as the reader thread asks it
    if (port.Open(false, path)) return 1;
    const std::string text =
        std::to_string(port.LastOpenError()) + " " + Described(port.LastOpenDeviceAccess());
    return write(told[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 2;
  });
  close(told[1]);
  char buffer[256] = {};
  const ssize_t n = read(told[0], buffer, sizeof buffer - 1);
  close(told[0]);
  std::filesystem::remove_all(folder);
  ASSERT_EQ(status, 0);
  ASSERT_GE(n, 0);
  const passwd* self = getpwuid(geteuid());
  std::string expected = std::to_string(c.error) + " " + c.access;
  if (const size_t at = expected.find("OWNER"); at != std::string::npos) {
    expected.replace(at, 5, self ? self->pw_name : std::to_string(geteuid()));
  }
  EXPECT_EQ(std::string(buffer, size_t(n)), expected);
}

// OWNER stands for the user who runs the test, who owns the pseudo-terminal.
INSTANTIATE_TEST_SUITE_P(
    Owners, RefusedOpen,
    ::testing::Values(
        GroupCase{"GroupThatMayReadAndWrite", 0, 0060, Reach::kDirect, EACCES, "c 0060 OWNER:root stranger"},
        GroupCase{"GroupThatMayOnlyWrite", 0, 0620, Reach::kDirect, EACCES, "c 0620 OWNER:root stranger"},
        GroupCase{"OwnerAlone", 0, 0600, Reach::kDirect, EACCES, "c 0600 OWNER:root stranger"},
        GroupCase{"UserInTheGroup", kNogroup, 0600, Reach::kDirect, EACCES, "c 0600 OWNER:nogroup member"},
        GroupCase{"GroupWithoutAName", 54321, 0, Reach::kDirect, EACCES, "c 0000 OWNER:54321 stranger"},
        GroupCase{"DeviceBehindAClosedFolder", 0, 0, Reach::kThroughClosedFolder, EACCES, ""},
        GroupCase{"MissingDevice", 0, 0, Reach::kNowhere, ENOENT, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a port that another program holds with the serial programs' advisory lock ------------

// A second process that opens the port by itself and holds flock on it until told to go.
class FlockingProcess {
 public:
  explicit FlockingProcess(const std::string& path) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(go[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char ok = 'n';
    holds_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~FlockingProcess() { Release(); }

  bool holds() const { return holds_; }
  void Release() {
    if (go_ >= 0) close(go_);
    go_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool holds_ = false;
};

TEST_F(SerialPort, PortHeldByAnotherProgramIsRefusedWithEWOULDBLOCK) {
  FlockingProcess other(pty.slavePath());
  ASSERT_TRUE(other.holds());
  const size_t descriptors = OpenDescriptorCount();
  EXPECT_FALSE(port.Open(false, pty.slavePath()));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(device.LastOpenError(), EWOULDBLOCK);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  other.Release();
  EXPECT_TRUE(port.Open(false, pty.slavePath()));  // nothing of the refused open stays behind
}

TEST_F(SerialPort, OurPortIsBusyForAnotherProgramUntilClosed) {
  ASSERT_TRUE(port.Open(false, pty.slavePath()));
  {
    FlockingProcess other(pty.slavePath());
    EXPECT_FALSE(other.holds());
  }
  ASSERT_TRUE(port.Close());
  FlockingProcess other(pty.slavePath());
  EXPECT_TRUE(other.holds());
}

TEST(SerialPathForName, ComNamesMapToTtySAndPathsStay) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "/dev/ttyS0"},   {"COM4", "/dev/ttyS3"},     {"COM12", "/dev/ttyS11"},
      {"COM0", "COM0"},         {"COM", "COM"},             {"COM1x", "COM1x"},
      {"COM-1", "COM-1"},       {"COM01", "COM01"},         {"com1", "com1"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/rfcomm0", "/dev/rfcomm0"}, {"", ""},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(platform::SerialPathForName(name), path) << name;
}

TEST(SerialDevice, ClosedHandleIsRefused) {
  platform::PosixSerialDevice device;
  EXPECT_FALSE(device.SetTimeouts(platform::kInvalidHandle, {500, 0, 500, 0, 500}));
  EXPECT_FALSE(device.SetLine4800_8N1(platform::kInvalidHandle));
  EXPECT_FALSE(device.Close(platform::kInvalidHandle));
  uint8_t b = 0;
  EXPECT_EQ(device.Read(platform::kInvalidHandle, &b, 1), 0);
  EXPECT_EQ(device.Write(platform::kInvalidHandle, &b, 1), 0);
}

// ---- line settings ----------------------------------------------------------------------

// A port as another program may have left it: cooked, echoing, 9600 7O2, with flow control.
void MessUp(int fd) {
  termios t = AttrOf(fd);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL | CLOCAL | CREAD;
  t.c_iflag |= ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY | PARMRK | INPCK | IGNBRK | IMAXBEL | IUTF8;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN | ECHOE | ECHOK | ECHOCTL | NOFLSH | TOSTOP;
  t.c_cc[VINTR] = 0x05;
  t.c_cc[VSTART] = 0x01;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0) << std::strerror(errno);
}

struct FlagCase {
  const char* name;
  tcflag_t termios::*field;
  tcflag_t bits;
  bool set;
};

TEST_F(SerialPort, ConfigureSets4800_8N1RawAndKeepsTheRest) {
  ASSERT_TRUE(port.Open(false, pty.slavePath()));
  MessUp(port.handle);
  ASSERT_TRUE(port.Configure());
  const termios t = AttrOf(port.handle);
  EXPECT_EQ(cfgetispeed(&t), speed_t(B4800));
  EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  const FlagCase flags[] = {
      {"PARENB", &termios::c_cflag, PARENB, false},   {"CSTOPB", &termios::c_cflag, CSTOPB, false},
      {"ICANON", &termios::c_lflag, ICANON, false},   {"ECHO", &termios::c_lflag, ECHO, false},
      {"ISIG", &termios::c_lflag, ISIG, false},       {"IEXTEN", &termios::c_lflag, IEXTEN, false},
      {"ICRNL", &termios::c_iflag, ICRNL, false},     {"INLCR", &termios::c_iflag, INLCR, false},
      {"IGNCR", &termios::c_iflag, IGNCR, false},     {"ISTRIP", &termios::c_iflag, ISTRIP, false},
      {"IXON", &termios::c_iflag, IXON, false},       {"IXOFF", &termios::c_iflag, IXOFF, false},
      {"IXANY", &termios::c_iflag, IXANY, false},     {"PARMRK", &termios::c_iflag, PARMRK, false},
      {"OPOST", &termios::c_oflag, OPOST, false},
      // kept as found
      {"CRTSCTS", &termios::c_cflag, CRTSCTS, true},  {"HUPCL", &termios::c_cflag, HUPCL, true},
      {"CLOCAL", &termios::c_cflag, CLOCAL, true},    {"PARODD", &termios::c_cflag, PARODD, true},
      {"INPCK", &termios::c_iflag, INPCK, true},      {"IGNBRK", &termios::c_iflag, IGNBRK, true},
      {"IMAXBEL", &termios::c_iflag, IMAXBEL, true},  {"IUTF8", &termios::c_iflag, IUTF8, true},
      {"ONLCR", &termios::c_oflag, ONLCR, true},      {"ECHOE", &termios::c_lflag, ECHOE, true},
      {"ECHOK", &termios::c_lflag, ECHOK, true},      {"ECHOCTL", &termios::c_lflag, ECHOCTL, true},
      {"NOFLSH", &termios::c_lflag, NOFLSH, true},    {"TOSTOP", &termios::c_lflag, TOSTOP, true},
  };
  for (const FlagCase& f : flags) EXPECT_EQ((t.*f.field & f.bits) != 0, f.set) << f.name;
  EXPECT_EQ(t.c_cc[VINTR], 0x05);
  EXPECT_EQ(t.c_cc[VSTART], 0x01);
}

// Low latency where the driver offers it; never a failed configure where it does not.
struct LatencyCase {
  const char* name;
  bool offered;
  int flags;
  bool refuseSet;
  std::vector<int> setFlags;
};
void PrintTo(const LatencyCase& c, std::ostream* os) { *os << c.name; }

class LowLatency : public SerialPort, public ::testing::WithParamInterface<LatencyCase> {
 protected:
  void TearDown() override { gDriver = {}; }
};

TEST_P(LowLatency, IsAskedWhereOfferedAndConfigureSucceeds) {
  ASSERT_TRUE(port.Open(false, pty.slavePath()));
  gDriver = {GetParam().offered, GetParam().flags, GetParam().refuseSet, {}};
  EXPECT_TRUE(port.Configure());
  EXPECT_EQ(gDriver.setFlags, GetParam().setFlags);
  gDriver = {};
  const termios t = AttrOf(port.handle);
  EXPECT_EQ(cfgetispeed(&t), speed_t(B4800));  // the line was set all the same
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, LowLatency,
    ::testing::Values(LatencyCase{"PseudoTerminalKnowsNoSuchRequest", false, 0, false, {}},
                      LatencyCase{"UsbAdapterIsAsked", true, ASYNC_SPD_HI, false, {ASYNC_SPD_HI | ASYNC_LOW_LATENCY}},
                      LatencyCase{"RefusalIsNoFailure", true, 0, true, {ASYNC_LOW_LATENCY}},
                      LatencyCase{"AlreadyLowIsLeftAlone", true, ASYNC_LOW_LATENCY, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Close gives the driver back the flag as Configure found it, and only where Configure changed
// it: another program's low latency stays.
struct GiveBackCase {
  const char* name;
  int flags;  // as the driver had them before the port was opened
  bool refuseSet;
  std::vector<int> configureSets;  // the TIOCSSERIAL calls of Configure
  std::vector<int> closeSets;      // and those of Close
  int flagsAfterClose;
};
void PrintTo(const GiveBackCase& c, std::ostream* os) { *os << c.name; }

class LowLatencyOnClose : public SerialPort, public ::testing::WithParamInterface<GiveBackCase> {
 protected:
  void TearDown() override { gDriver = {}; }
};

TEST_P(LowLatencyOnClose, IsGivenBackAsFound) {
  const GiveBackCase& c = GetParam();
  ASSERT_TRUE(port.Open(false, pty.slavePath()));
  gDriver = {true, c.flags, c.refuseSet, {}};
  ASSERT_TRUE(port.Configure());
  EXPECT_EQ(gDriver.setFlags, c.configureSets);
  gDriver.setFlags.clear();
  ASSERT_TRUE(port.Close());
  EXPECT_EQ(gDriver.setFlags, c.closeSets);
  EXPECT_EQ(gDriver.flags, c.flagsAfterClose);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, LowLatencyOnClose,
    ::testing::Values(
        GiveBackCase{"SetByUsIsCleared", ASYNC_SPD_HI, false, {ASYNC_SPD_HI | ASYNC_LOW_LATENCY},
                     {ASYNC_SPD_HI}, ASYNC_SPD_HI},
        GiveBackCase{"FoundOnIsKept", ASYNC_LOW_LATENCY, false, {}, {}, ASYNC_LOW_LATENCY},
        GiveBackCase{"RefusedIsNotUndone", 0, true, {ASYNC_LOW_LATENCY}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The next open finds the driver as the first found it, however often the port was reopened.
TEST_F(SerialPort, ReopenedPortGivesBackLowLatencyEachTime) {
  gDriver = {true, 0, false, {}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(port.Open(false, pty.slavePath()));
    ASSERT_TRUE(port.Configure());
    EXPECT_EQ(gDriver.flags, ASYNC_LOW_LATENCY);
    ASSERT_TRUE(port.Close());
    EXPECT_EQ(gDriver.flags, 0);
  }
  gDriver = {};
}

// Every byte value crosses the line unchanged both ways, and the terminal echoes nothing.
TEST_F(SerialPort, LineIsBinaryTransparent) {
  ASSERT_TRUE(port.Open(false, pty.slavePath()));
  MessUp(port.handle);
  ASSERT_TRUE(port.Configure());
  const Bytes all = AllByteValues();
  ASSERT_TRUE(pty.WriteMaster(all));
  Bytes got(all.size());
  EXPECT_EQ(Read(got.data(), int(got.size())), int(all.size()));
  EXPECT_EQ(got, all);
  EXPECT_TRUE(pty.ReadMaster(1, 200).empty());
  EXPECT_EQ(device.Write(port.handle, all.data(), int(all.size())), int(all.size()));
  EXPECT_EQ(pty.ReadMaster(all.size(), 2000), all);
}

TEST_F(SerialPort, DemoModeConfigureLeavesLineAlone) {
  ASSERT_TRUE(port.Open(true, pty.slavePath()));  // the first demo call still opens the port
  ASSERT_TRUE(port.IsOpen());
  MessUp(port.handle);
  const termios before = AttrOf(port.handle);
  EXPECT_TRUE(port.Configure());
  const termios after = AttrOf(port.handle);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_TRUE(port.Close());
  EXPECT_TRUE(port.Open(true, pty.slavePath()));
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPort, FirstDemoOpenOfMissingPortFailsOnce) {
  EXPECT_FALSE(port.Open(true, "/nonexistent/ttyUSB7"));
  EXPECT_TRUE(port.Open(true, pty.slavePath()));
  EXPECT_FALSE(port.IsOpen());
}

// ---- reads and writes against their deadlines ---------------------------------------------

struct ReadCase {
  const char* name;
  platform::SerialTimeouts timeouts;
  Bytes waiting;  // already on the line when the read begins
  int n;
  int count;
  int64_t minMs;  // the read must not give up before this
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Reads : public SerialPort, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Reads, ReturnWhatArrivedOnceTheTimeoutRunsOut) {
  const ReadCase& c = GetParam();
  OpenAndConfigure();
  ASSERT_TRUE(device.SetTimeouts(port.handle, c.timeouts));
  ASSERT_TRUE(pty.WriteMaster(c.waiting));
  Bytes got(size_t(c.n), 0);
  const auto start = Clock::now();
  EXPECT_EQ(Read(got.data(), c.n), c.count);
  const int64_t elapsedMs = MsSince(start);
  EXPECT_GE(elapsedMs, c.minMs);
  EXPECT_LT(elapsedMs, c.minMs + 5000);
  got.resize(size_t(c.count));
  EXPECT_EQ(got, Bytes(c.waiting.begin(), c.waiting.begin() + c.count));
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, Reads,
    ::testing::Values(ReadCase{"TwoOfThreeWithPortTimeouts", {500, 0, 500, 0, 500}, {0x11, 0x22}, 3, 2, 490},
                      ReadCase{"NothingWithPortTimeouts", {500, 0, 500, 0, 500}, {}, 1, 0, 490},
                      ReadCase{"IntervalAfterLastByte", {200, 0, 0, 0, 0}, {0x33}, 4, 1, 190},
                      ReadCase{"TotalPerByte", {0, 100, 0, 0, 0}, {0x44}, 3, 1, 290}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPort, ReadReturnsAtOnceWhenAllBytesAreThere) {
  OpenAndConfigure();
  ASSERT_TRUE(pty.WriteMaster({1, 2, 3, 4}));
  uint8_t got[3] = {};
  const auto start = Clock::now();
  EXPECT_EQ(Read(got, 3), 3);
  EXPECT_LT(MsSince(start), 400);  // well short of the 500 ms time-out
  EXPECT_EQ(Read(got, 1), 1);      // the fourth byte waited in the queue
  EXPECT_EQ(got[0], 4);
}

// Bytes arriving one by one are gathered into one read.
TEST_F(SerialPort, ReadGathersBytesArrivingApart) {
  OpenAndConfigure();
  ASSERT_TRUE(device.SetTimeouts(port.handle, {5000, 0, 10000, 0, 500}));
  std::thread far([&] {
    for (uint8_t b : {0x80, 0xF0, 0x10}) {
      pty.WriteMaster({b});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  uint8_t got[3] = {};
  EXPECT_EQ(Read(got, 3), 3);
  far.join();
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{0x80, 0xF0, 0x10}));
}

// A read that comes right after a byte arrived waits out the line time of what it asks for
// in one sleep; it still collects bytes that come later than that and still ends at its
// time-out when nothing more comes.
TEST_F(SerialPort, ReadRightAfterAByteTakesLateBytesAndKeepsItsTimeout) {
  OpenAndConfigure();
  ASSERT_TRUE(device.SetTimeouts(port.handle, {500, 0, 500, 0, 500}));
  std::thread far([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty.WriteMaster({0x80});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // far beyond the line time
    pty.WriteMaster({0x10, 0x20});
  });
  uint8_t got[3] = {};
  EXPECT_EQ(Read(got, 1), 1);
  EXPECT_EQ(Read(got + 1, 2), 2);
  far.join();
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{0x80, 0x10, 0x20}));

  const auto start = Clock::now();
  EXPECT_EQ(Read(got, 3), 0);
  EXPECT_GE(MsSince(start), 490);
  EXPECT_LT(MsSince(start), 5000);
}

// Sends `bytes` one at a time at 4800 baud, 10 bits a byte, as a plain UART delivers them.
void SendAtLineSpeed(test::PtyPair& pty, const Bytes& bytes) {
  Clock::time_point due = Clock::now();
  for (uint8_t b : bytes) {
    due += std::chrono::microseconds(2083);
    std::this_thread::sleep_until(due);
    pty.WriteMaster({b});
  }
}

// A read told that more bytes follow sleeps until those are due as well, but takes only its
// own: the read after it finds the rest in without sleeping again.
TEST_F(SerialPort, ReadExpectingMoreSleepsForTheRestAndTakesOnlyItsOwn) {
  support::SleepCountingClock clock;
  platform::PosixSerialDevice counted(clock);
  const int handle = counted.Open(pty.slavePath());
  ASSERT_NE(handle, platform::kInvalidHandle);
  ASSERT_TRUE(counted.SetLine4800_8N1(handle));
  const Bytes frame{0x80, 0xF0, 0x10, 0x05, 1, 2, 3, 4, 5, 0x9A};
  // Bytes held up on a busy machine add sleeps, so the quietest of three frames counts.
  int fewestSleeps = 0;
  for (int round = 0; round < 3; ++round) {
    clock.sleeps = 0;
    std::thread far([&] { SendAtLineSpeed(pty, frame); });
    Bytes got(frame.size(), 0);
    EXPECT_EQ(counted.Read(handle, &got[0], 1), 1);
    EXPECT_EQ(counted.ReadExpectingMore(handle, &got[1], 3, 6), 3);
    EXPECT_EQ(counted.Read(handle, &got[4], 6), 6);
    far.join();
    EXPECT_EQ(got, frame);
    if (round == 0 || clock.sleeps.load() < fewestSleeps) fewestSleeps = clock.sleeps.load();
  }
  // Reads of 3 and then 6 bytes on their way would sleep once each.
  EXPECT_EQ(fewestSleeps, 1);
  counted.Close(handle);
}

// The sleep for bytes expected later never outlasts the read's own time-out.
TEST_F(SerialPort, ReadExpectingMoreKeepsItsTimeout) {
  OpenAndConfigure();
  ASSERT_TRUE(device.SetTimeouts(port.handle, {500, 0, 100, 0, 500}));
  std::thread far([&] { SendAtLineSpeed(pty, {0x80, 0xF0, 0x10, 0xFA}); });
  uint8_t got[4] = {};
  EXPECT_EQ(Read(got, 1), 1);
  const auto start = Clock::now();
  // 250 bytes more would take 521 ms at line speed.
  EXPECT_EQ(device.ReadExpectingMore(port.handle, got + 1, 3, 250), 3);
  EXPECT_LT(MsSince(start), 300);
  far.join();
  EXPECT_EQ(Bytes(got, got + 4), (Bytes{0x80, 0xF0, 0x10, 0xFA}));
}

// Pieces read together keep the time-outs that a read of each would have: the second
// piece's total runs from when the first was complete, and a short piece ends the call.
struct PiecesCase {
  const char* name;
  platform::SerialTimeouts timeouts;
  std::vector<std::pair<int, Bytes>> sends;  // milliseconds after the call began, bytes
  int first, second;                          // the pieces' sizes
  int count;
  int64_t minMs, maxMs;  // when the call returns
};
void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

class Pieces : public SerialPort, public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(Pieces, KeepEachPiecesTimeouts) {
  const PiecesCase& c = GetParam();
  OpenAndConfigure();
  ASSERT_TRUE(device.SetTimeouts(port.handle, c.timeouts));
  const auto start = Clock::now();
  std::thread far([&] {
    for (const auto& [atMs, bytes] : c.sends) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(atMs));
      pty.WriteMaster(bytes);
    }
  });
  Bytes first(size_t(c.first), 0), second(size_t(c.second), 0);
  const platform::ReadPiece pieces[] = {{first.data(), c.first}, {second.data(), c.second}};
  EXPECT_EQ(device.ReadPieces(port.handle, pieces), c.count);
  const int64_t elapsedMs = MsSince(start);
  far.join();
  EXPECT_GE(elapsedMs, c.minMs);
  EXPECT_LT(elapsedMs, c.maxMs);
  Bytes sent;
  for (const auto& [atMs, bytes] : c.sends) sent.insert(sent.end(), bytes.begin(), bytes.end());
  Bytes got = first;
  got.insert(got.end(), second.begin(), second.end());
  got.resize(size_t(c.count));
  EXPECT_EQ(got, Bytes(sent.begin(), sent.begin() + c.count));
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, Pieces,
    ::testing::Values(
        // One read of all three bytes would give up at 300 ms with two.
        PiecesCase{"SecondPieceHasATotalOfItsOwn", {0, 0, 300, 0, 0}, {{0, {1}}, {250, {2}}, {450, {3}}},
                   2, 1, 3, 440, 2000},
        PiecesCase{"AllAtOnce", {500, 0, 500, 0, 500}, {{0, {1, 2, 3, 4}}}, 3, 1, 4, 0, 400},
        PiecesCase{"ShortFirstPieceEndsTheCall", {200, 0, 0, 0, 0}, {{0, {1, 2}}, {400, {3, 4}}}, 3, 1, 2,
                   190, 390},
        // A reply cut short: the call ends the interval after the last byte, as a read of the
        // data alone would, however many bytes the pieces still wanted.
        PiecesCase{"CutShortEndsAtTheInterval", {500, 0, 500, 0, 500}, {{0, {1}}, {2, {2}}, {4, {3}}}, 9, 1,
                   3, 490, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// Pieces written together go out whole and in order.
TEST_F(SerialPort, PiecesAreWrittenInOrder) {
  OpenAndConfigure();
  const Bytes head{0x80, 0x10, 0xF0, 0x00}, sum{0x80};
  const platform::WritePiece pieces[] = {{head.data(), 4}, {nullptr, 0}, {sum.data(), 1}};
  EXPECT_EQ(device.WritePieces(port.handle, pieces), 5);
  EXPECT_EQ(pty.ReadMaster(5, 2000), (Bytes{0x80, 0x10, 0xF0, 0x00, 0x80}));
}

// The far end hangs up in the middle of a long read: the read ends with what it has, long
// before its time-outs.
TEST_F(SerialPort, HangUpReturnsWhatArrived) {
  OpenAndConfigure();
  ASSERT_TRUE(device.SetTimeouts(port.handle, {20000, 0, 20000, 0, 20000}));
  const int fd = port.handle;
  std::thread far([&] {
    pty.WriteMaster({0x80, 0xF0});
    // Hang up only once the port has taken both bytes, since a hang-up discards unread
    // input: wait until they are seen queued (or surely were) and then gone.
    auto unread = [&] {
      int n = -1;
      return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
    };
    for (int i = 0; i < 2000 && unread() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 10000 && unread() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pty.CloseMaster();
  });
  uint8_t got[5] = {};
  const auto start = Clock::now();
  EXPECT_EQ(Read(got, 5), 2);
  far.join();
  EXPECT_LT(MsSince(start), 15000);
  EXPECT_EQ(Bytes(got, got + 2), (Bytes{0x80, 0xF0}));
  EXPECT_EQ(Read(got, 1), 0);
  EXPECT_EQ(device.Write(fd, got, 1), 0);
  EXPECT_LT(MsSince(start), 15000);
}

// A port whose line settings never got as far as its time-outs still gives up a read and a
// write after the line's 500 ms, so the reader thread can always be stopped.
TEST_F(SerialPort, ReadAndWriteBeforeAnyTimeoutsAreSetStillEnd) {
  ASSERT_TRUE(port.Open(false, pty.slavePath()));
  HangGuard guard("a read or write on a port without time-outs");
  uint8_t b = 0;
  auto start = Clock::now();
  EXPECT_EQ(Read(&b, 1), 0);
  EXPECT_GE(MsSince(start), 490);
  EXPECT_LT(MsSince(start), 5000);
  const Bytes lots(1 << 20, 0x55);
  start = Clock::now();
  EXPECT_LT(device.Write(port.handle, lots.data(), int(lots.size())), int(lots.size()));
  EXPECT_GE(MsSince(start), 490);
  EXPECT_LT(MsSince(start), 5500);
}

// Nobody reads the far end: the write moves what fits and gives up at its deadline.
TEST_F(SerialPort, WriteGivesUpAtItsDeadline) {
  OpenAndConfigure();
  const Bytes lots(1 << 20, 0x55);
  const auto start = Clock::now();
  const int count = device.Write(port.handle, lots.data(), int(lots.size()));
  const int64_t elapsedMs = MsSince(start);
  EXPECT_GT(count, 0);
  EXPECT_LT(count, int(lots.size()));
  EXPECT_GE(elapsedMs, 490);
  EXPECT_LT(elapsedMs, 5500);
}

}  // namespace
