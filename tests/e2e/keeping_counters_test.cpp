// The whole program where a car computer's files misbehave: a settings file that cannot be read
// at start, one that cannot be written at exit, a stray control character in it, and a second
// copy started from the same folder by another session. The counters must never be lost, the
// exit must never wait on anyone, and what is wrong is said on stderr.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

using namespace std::string_literals;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Waits for the end of a program sent SIGTERM; its exit status, or nullopt after `timeoutMs`.
std::optional<int> TerminateWithin(shell_test::ChildProcess& process, int timeoutMs) {
  if (!process.Signal(SIGTERM)) return std::nullopt;
  return process.WaitExit(timeoutMs);
}

// ---- A settings file that cannot be read at start ----

struct UnreadableCase {
  const char* name;
  // Makes `ini` unreadable, then (later) readable with `text`.
  void (*hide)(const std::string& dir, const std::string& ini);
  void (*show)(const std::string& dir, const std::string& ini, const std::string& text);
  bool link;  // the settings file is reached through a link, which must stay one
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableAtStart : public EndToEnd, public testing::WithParamInterface<UnreadableCase> {};

// The run counts from zero while the file cannot be read. Once it reads (tried every few
// seconds), its settings take effect: the reader polls the port named there, and the stored
// counters are added to what the run counts. The exit save then holds both.
TEST_P(UnreadableAtStart, ReadableLater_ItsPortIsPolledAndTheRunIsAddedToTheStoredCounters) {
  const std::string ini = dir / "nivra.ini";
  StartSim({"--speed", "50"});
  PrepareFolder("");
  unlink(ini.c_str());
  GetParam().hide(dir.path(), ini);
  Launch(nivra);
  sleep(2);
  GetParam().show(dir.path(), ini,
                  "[Main]\nCOM=" + LinkPath() +
                      "\n[Total]\ntrip=12345.6\ninj=99999\ntime=400\n"
                      "[Tank]\ntrip=250\ninj=20000\ntime=5\n");
  ASSERT_TRUE(WaitUntil([&] { return NivraErrors().find("can be read now") != std::string::npos; },
                        20000))
      << NivraErrors();
  const double servedBefore = TruthValue("distance_km");
  sleep(3);
  TerminateNivra();

  const std::string saved = IniText();
  const auto total = IniCounter(saved, "Total");
  const auto tank = IniCounter(saved, "Tank");
  ASSERT_TRUE(total && tank) << saved;
  const double counted = total->distanceKm - 12345.6;
  EXPECT_GT(counted, 0.5 * (TruthValue("distance_km") - servedBefore)) << "the port was not polled";
  // Half a second at 50 km/h: the clocks that time the first replies (see counters_test.cpp).
  EXPECT_LE(counted, TruthValue("distance_km") + 50 * 0.5 / 3600);
  EXPECT_NEAR(tank->distanceKm - 250, counted, 1e-6);
  EXPECT_EQ(IniValue(saved, "Main", "COM"), LinkPath()) << "the user's setting stays";
  EXPECT_EQ(Occurrences(NivraErrors(), "cannot read"), 1u) << NivraErrors();
  struct stat st {};
  ASSERT_EQ(lstat(ini.c_str(), &st), 0);
  EXPECT_EQ(S_ISLNK(st.st_mode), GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableAtStart,
    testing::Values(
        UnreadableCase{"LinkToAMediumMountedLater",
                       [](const std::string&, const std::string& ini) {
                         ASSERT_EQ(symlink("medium/nivra.ini", ini.c_str()), 0);
                       },
                       [](const std::string& dir, const std::string&, const std::string& text) {
                         ASSERT_EQ(mkdir((dir + "/medium").c_str(), 0700), 0);
                         ASSERT_TRUE(shell_test::WriteFile(dir + "/medium/nivra.ini", text));
                       },
                       true},
        UnreadableCase{"FifoReplacedByAFile",
                       [](const std::string&, const std::string& ini) {
                         ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
                       },
                       [](const std::string&, const std::string& ini, const std::string& text) {
                         ASSERT_EQ(unlink(ini.c_str()), 0);
                         ASSERT_TRUE(shell_test::WriteFile(ini, text));
                       },
                       false}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

// ---- The car's power ----

// Ignition off: the ECU falls silent 20 s into a drive, and the computer loses its power 8 s
// later. The counters were saved when the link went down: the file holds the 20 s.
TEST_F(EndToEnd, EcuSilentThenPowerCut_TheFileHoldsTheDrive) {
  StartSim({"--speed", "50", "--silence", "20:1000"});
  StartNivra("");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("elapsed_s") >= 28; }, 60000));
  ASSERT_TRUE(nivra.Signal(SIGKILL));
  ASSERT_TRUE(nivra.WaitExit(10000).has_value());
  const auto total = IniCounter(IniText(), "Total");
  ASSERT_TRUE(total.has_value()) << "no counters in the file: " << IniText();
  const double served = TruthValue("distance_km");
  EXPECT_GT(served, 0.25);
  // Half a second at 50 km/h: the first reply, which starts the program's time base.
  EXPECT_NEAR(total->distanceKm, served, 0.01 * served + 50 * 0.5 / 3600);
  EXPECT_EQ(Occurrences(IniText(), "[Total]"), 1u);
}

// ---- A settings file that cannot be written at exit ----

struct RefusedCase {
  const char* name;
  void (*make)(const std::string& ini);
  const char* reason;  // the system's, as strerror gives it
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedExitSave : public EndToEnd, public testing::WithParamInterface<RefusedCase> {};

// The exit never waits for a click: the program ends soon after SIGTERM with exit code 0 and
// says on stderr which file it could not write and why.
TEST_P(RefusedExitSave, EndsPromptlyAndSaysWhyOnStderr) {
  const std::string ini = dir / "nivra.ini";
  PrepareFolder("");
  unlink(ini.c_str());
  GetParam().make(ini);
  Launch(nivra);
  sleep(2);
  const std::optional<int> status = TerminateWithin(nivra, 10000);
  ASSERT_TRUE(status.has_value()) << "still running 10 s after SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(Occurrences(NivraErrors(), "Unable to write to " + ini + ": " + GetParam().reason),
            1u)
      << NivraErrors();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedExitSave,
    testing::Values(
        RefusedCase{"FileIsAFolder",
                    [](const std::string& ini) { ASSERT_EQ(mkdir(ini.c_str(), 0700), 0); },
                    "Is a directory"},
        RefusedCase{"FileIsAFifo",
                    [](const std::string& ini) { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); },
                    "Invalid argument"},
        RefusedCase{"LinkLoop",
                    [](const std::string& ini) {
                      ASSERT_EQ(symlink("nivra.ini", ini.c_str()), 0);
                    },
                    "Too many levels of symbolic links"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// ---- A stray control character ----

// A NUL in the port name (a corrupted line) used to abort every exit before anything was saved.
// The line is not the program's to rewrite: it stays byte for byte, and the counters are saved.
TEST_F(EndToEnd, NulInThePortName_ExitSavesAndLeavesTheLineAsItWas) {
  const std::string main = "[Main]\nCOM=/dev/ttyS9\0junk\n"s;
  PrepareFolder(main + "[Total]\ntrip=100\ninj=5\ntime=1\n");
  Launch(nivra);
  sleep(2);
  TerminateNivra();
  const std::string saved = IniText();
  EXPECT_EQ(saved.substr(0, main.size()), main);
  EXPECT_EQ(IniNumber(saved, "Total", "trip"), 100);
  EXPECT_TRUE(IniValue(saved, "Main", "inj_vol").has_value()) << "missing keys are written";
}

// ---- A second copy from another session ----

// Another login, sudo, cron or a session with another runtime folder does not share the
// per-user lock; the lock on the settings folder still stops the copy, which names the file
// and the process that holds it.
TEST_F(EndToEnd, SecondCopyFromAnotherSession_EndsAtOnceNamingTheHolder) {
  StartSim({"--speed", "50"});
  StartNivra("");
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= 10; }, 30000));
  const std::string otherRuntime = dir / "other-runtime";
  ASSERT_EQ(mkdir(otherRuntime.c_str(), 0700), 0);
  shell_test::ChildProcess second;
  Launch(second, {"XDG_RUNTIME_DIR=" + otherRuntime});
  const std::optional<int> status = second.WaitExit(15000);
  ASSERT_TRUE(status.has_value()) << "the second copy runs beside the first";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  const std::string said = shell_test::ReadFile(dir / "nivra-2.err");
  EXPECT_NE(said.find(dir / "nivra.ini"), std::string::npos) << said;
  EXPECT_NE(said.find("process " + std::to_string(nivra.pid())), std::string::npos) << said;
  EXPECT_EQ(Occurrences(said, "\n"), 1u) << said;
  EXPECT_TRUE(nivra.Running()) << "the first copy was disturbed";
  TerminateNivra();
}

}  // namespace
}  // namespace e2e
