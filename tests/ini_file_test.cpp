// The settings file on disk: reading, line-preserving writes, atomic saves and refused saves.

#include "platform/ini_file.h"

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using platform::IniFile;
using platform::IniWriteError;
using support::GetFile;
using support::PutFile;
using namespace std::string_literals;

class IniFileTest : public testing::Test {
 protected:
  std::string Saved(const std::string& content, const char* section, const char* key,
                    const char* value) {
    PutFile(path_, content);
    IniFile file(path_);
    file.WriteString(section, key, value);
    file.UpdateFile();
    return GetFile(path_);
  }

  support::TempDir dir_{"ini_file_test"};
  std::string path_ = dir_ / "nivra.ini";
};

// --- reading -------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string content;
  std::optional<std::string> value;  // of Main/COM
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTable : public IniFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(IniReadTable, FindsTheValueOrGivesDefault) {
  PutFile(path_, GetParam().content);
  const IniFile file(path_);
  EXPECT_EQ(file.ReadString("Main", "COM", "<default>"), GetParam().value.value_or("<default>"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTable,
    testing::Values(
        ReadCase{"Plain", "[Main]\nCOM=COM3\n", "COM3"},
        ReadCase{"NamesIgnoreCase", "[mAIN]\ncom=COM3\n", "COM3"},
        ReadCase{"SpacesAroundNamesAndValue", "  [ Main ]  \n\t COM = COM3 \t\n", "COM3"},
        ReadCase{"CrLf", "[Main]\r\nCOM=COM3\r\n", "COM3"},
        ReadCase{"NoFinalNewline", "[Main]\nCOM=COM3", "COM3"},
        ReadCase{"LoneCrAtEnd", "[Main]\nCOM=COM3\r", "COM3"},
        ReadCase{"EmptyValueIsAValue", "[Main]\nCOM=\n", ""},
        ReadCase{"EqualsInValue", "[Main]\nCOM=a=b\n", "a=b"},
        ReadCase{"FirstKeyWins", "[Main]\nCOM=A\nCOM=B\n", "A"},
        ReadCase{"FirstSectionWins", "[Main]\nx=1\n[Main]\nCOM=B\n", std::nullopt},
        ReadCase{"FirstSectionWinsEvenWithTheKey", "[Main]\nCOM=A\n[Main]\nCOM=B\n", "A"},
        ReadCase{"OtherSection", "[Trip]\nCOM=X\n[Main]\n", std::nullopt},
        ReadCase{"KeyBeforeAnySection", "COM=X\n[Main]\n", std::nullopt},
        ReadCase{"CommentIsNoKey", "[Main]\n;COM=X\n", std::nullopt},
        ReadCase{"LineWithoutEquals", "[Main]\nCOM\n", std::nullopt},
        ReadCase{"TextAfterSectionBracket", "[Main] ; settings\nCOM=COM3\n", "COM3"},
        ReadCase{"BinaryGarbage",
                 "\xff\xfe\x00garbage\n[Ma\x01in]\n[Main]\nCOM=COM3\n\x00\x01\x02"s,
                 "COM3"},
        ReadCase{"Empty", "", std::nullopt}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST_F(IniFileTest, MissingFileGivesDefaultsAndCreatesNothing) {
  const IniFile file(path_);
  EXPECT_EQ(file.ReadString("Main", "COM", "COM1"), "COM1");
  EXPECT_EQ(file.ReadInteger("Main", "cyl", 4), 4);
  EXPECT_EQ(file.ReadFloat("Main", "inj_vol", 160), 160);
  EXPECT_TRUE(dir_.Listing().empty());
}

TEST_F(IniFileTest, FolderOrDeviceAsPathReadsAsEmpty) {
  for (const std::string& path : {dir_.path(), std::string("/dev/zero")}) {
    const IniFile file(path);
    EXPECT_EQ(file.ReadString("Main", "COM", "COM1"), "COM1") << path;
  }
}

struct TypedCase {
  std::string text;
  int32_t integer;  // default -1
  bool boolean;     // default false
  double number;    // default -1
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class IniTypedTable : public IniFileTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(IniTypedTable, ReadsEachEncoding) {
  PutFile(path_, "[Main]\nv=" + GetParam().text + "\n");
  const IniFile file(path_);
  EXPECT_EQ(file.ReadInteger("Main", "v", -1), GetParam().integer);
  EXPECT_EQ(file.ReadBool("Main", "v", false), GetParam().boolean);
  EXPECT_EQ(file.ReadFloat("Main", "v", -1), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniTypedTable,
    testing::Values(TypedCase{"12", 12, true, 12}, TypedCase{"0", 0, false, 0},
                    TypedCase{"-3", -3, true, -3}, TypedCase{"0x1F", 31, true, -1},
                    TypedCase{"$1f", 31, true, -1}, TypedCase{"160.5", -1, false, 160.5},
                    TypedCase{"160,5", -1, false, 160.5}, TypedCase{"true", -1, false, -1},
                    TypedCase{"", -1, false, -1}, TypedCase{"1e3", -1, false, 1000},
                    TypedCase{"12abc", -1, false, -1}));

TEST_F(IniFileTest, BoolThatIsNoIntegerKeepsEitherDefault) {
  PutFile(path_, "[Main]\ndemo=true\n");
  const IniFile file(path_);
  EXPECT_TRUE(file.ReadBool("Main", "demo", true));
  EXPECT_FALSE(file.ReadBool("Main", "demo", false));
}

// --- writing -------------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTable : public IniFileTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(IniWriteTable, ChangesOnlyTheOwnedLine) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(Saved(c.before, c.section, c.key, c.value), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTable,
    testing::Values(
        WriteCase{"ReplaceInPlace", "[Main]\nCOM=COM1\nspeed=6000\n", "Main", "COM", "COM2",
                  "[Main]\nCOM=COM2\nspeed=6000\n"},
        WriteCase{"ReplaceKeepsSpellingAndIndent", "[main]\n  Com = COM1 \n", "Main", "COM", "X",
                  "[main]\n  Com=X\n"},
        WriteCase{"AppendKeyAtEndOfSection", "[Main]\nCOM=A\n\n[Trip]\ntrip=1\n", "Main", "cyl",
                  "4", "[Main]\nCOM=A\ncyl=4\n\n[Trip]\ntrip=1\n"},
        WriteCase{"AppendKeyToEmptySection", "[Tank]\n[Trip]\n", "tank", "inj", "5",
                  "[Tank]\ninj=5\n[Trip]\n"},
        WriteCase{"AppendSectionAtEnd", "[Main]\nCOM=A\n", "Tank", "inj", "5",
                  "[Main]\nCOM=A\n[Tank]\ninj=5\n"},
        WriteCase{"NoFinalNewlineGetsOne", "[Main]\nCOM=A", "Main", "cyl", "4",
                  "[Main]\nCOM=A\ncyl=4\n"},
        WriteCase{"NoFinalNewlineReplaced", "[Main]\nCOM=A", "Main", "COM", "B", "[Main]\nCOM=B"},
        WriteCase{"CrLfAppend", "[Main]\r\nCOM=A\r\n", "Main", "cyl", "4",
                  "[Main]\r\nCOM=A\r\ncyl=4\r\n"},
        WriteCase{"CrLfReplace", "[Main]\r\nCOM=A\r\nx=1\n", "Main", "COM", "B",
                  "[Main]\r\nCOM=B\r\nx=1\n"},
        WriteCase{"FirstOfDuplicateKeys", "[Main]\nCOM=A\nCOM=B\n", "Main", "COM", "C",
                  "[Main]\nCOM=C\nCOM=B\n"},
        WriteCase{"FirstOfDuplicateSections", "[Main]\nx=1\n[Main]\ncyl=2\n", "Main", "cyl", "4",
                  "[Main]\nx=1\ncyl=4\n[Main]\ncyl=2\n"},
        WriteCase{"CommentLookingLikeTheKey", "[Main]\n;cyl=1\n", "Main", "cyl", "4",
                  "[Main]\n;cyl=1\ncyl=4\n"},
        WriteCase{"NewFile", "", "Main", "COM", "COM1", "[Main]\nCOM=COM1\n"},
        WriteCase{"GarbageKept",
                  "\x01\xff junk\n[Main]\nno equals\nCOM=A\n\x00" "bin\x00\n"s,
                  "Main", "COM", "B",
                  "\x01\xff junk\n[Main]\nno equals\nCOM=B\n\x00" "bin\x00\n"s}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST_F(IniFileTest, FirstWriteCreatesTheFile) {
  IniFile file(path_);
  file.WriteFloat("Main", "inj_vol", 160);
  file.WriteInteger("Main", "cyl", -4);
  file.WriteFloat("Total", "time", 0.2);
  file.UpdateFile();
  EXPECT_EQ(GetFile(path_), "[Main]\ninj_vol=160\ncyl=-4\n[Total]\ntime=0.2\n");
}

TEST_F(IniFileTest, NothingReachesDiskBeforeUpdateFile) {
  PutFile(path_, "[Main]\nCOM=A\n");
  {
    IniFile file(path_);
    file.WriteString("Main", "COM", "B");
    EXPECT_EQ(file.ReadString("Main", "COM", ""), "B");  // reads see the object's writes
  }
  EXPECT_EQ(GetFile(path_), "[Main]\nCOM=A\n");
}

// A save applies its writes to the file as it is then, so an edit made after the object read
// the file survives.
TEST_F(IniFileTest, EditBetweenReadAndSaveIsKept) {
  PutFile(path_, "[Main]\nCOM=A\n");
  IniFile file(path_);
  file.WriteString("Main", "COM", "B");
  PutFile(path_, "; edited\n[Main]\nCOM=A\ntank=70\n");
  file.UpdateFile();
  EXPECT_EQ(GetFile(path_), "; edited\n[Main]\nCOM=B\ntank=70\n");
}

TEST_F(IniFileTest, ForeignLinesSurviveAFullSaveByteForByte) {
  const std::string foreign = "; Marlek settings\r\n[Main]\r\nCOM=/dev/ttyUSB0\r\n# note\r\n"
                              "demo=1\r\n[Trip]\r\ntrip=12.5\r\n\r\n[User]\r\nname=\xcf\xf0\r\n"
                              "odd line\r\n";
  PutFile(path_, foreign);
  IniFile file(path_);
  file.WriteString("Main", "COM", "/dev/ttyUSB0");
  file.WriteFloat("Trip", "trip", 12.5);
  file.WriteFloat("Trip", "inj", 7);
  file.WriteFloat("Tank", "time", 1.5);
  file.UpdateFile();
  EXPECT_EQ(GetFile(path_),
            "; Marlek settings\r\n[Main]\r\nCOM=/dev/ttyUSB0\r\n# note\r\ndemo=1\r\n[Trip]\r\n"
            "trip=12.5\r\ninj=7\r\n\r\n[User]\r\nname=\xcf\xf0\r\nodd line\r\n[Tank]\r\ntime=1.5\r\n");
}

TEST_F(IniFileTest, HugeFileReadAndWrittenBack) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "[S" + std::to_string(i % 97) + "]\nkey" + std::to_string(i) + "=v\n";
  big += "[Main]\nCOM=COM7\n";
  big += std::string(4 << 20, 'x');  // one 4 MiB line without a newline
  PutFile(path_, big);
  IniFile file(path_);
  EXPECT_EQ(file.ReadString("Main", "COM", ""), "COM7");
  EXPECT_EQ(file.ReadString("s5", "key5", ""), "v");
  file.WriteInteger("Main", "cyl", 6);
  file.UpdateFile();
  // Compared as a whole: a failure message must not diff megabytes.
  EXPECT_TRUE(GetFile(path_) == big + "\ncyl=6\n");
}

TEST_F(IniFileTest, InvalidNamesAndValuesAreRefusedAndNothingIsSaved) {
  PutFile(path_, "[Main]\nCOM=A\n");
  IniFile file(path_);
  const std::string nul("a\0b", 3);
  struct Bad {
    std::string section, key, value;
  };
  for (const Bad& bad : {Bad{"", "k", "v"}, Bad{"Ma]in", "k", "v"}, Bad{"Main\n", "k", "v"},
                         Bad{"Main", "", "v"}, Bad{"Main", "a=b", "v"}, Bad{"Main", "[k", "v"},
                         Bad{"Main", ";k", "v"}, Bad{"Main", "k\r", "v"},
                         Bad{" Main", "k", "v"}, Bad{"Main", "k\t", "v"},
                         Bad{"Main", "k", "v\n[Trip]"}, Bad{"Main", "k", nul}}) {
    EXPECT_THROW(file.WriteString(bad.section, bad.key, bad.value), std::invalid_argument)
        << bad.section << "/" << bad.key;
  }
  file.UpdateFile();
  EXPECT_EQ(GetFile(path_), "[Main]\nCOM=A\n");
}

// --- the save ------------------------------------------------------------------------------

int OpenFileCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

TEST_F(IniFileTest, NoFileHandleStaysOpen) {
  PutFile(path_, "[Main]\nCOM=A\n");
  const int before = OpenFileCount();
  IniFile file(path_);
  EXPECT_EQ(OpenFileCount(), before);
  file.WriteString("Main", "COM", "B");
  file.UpdateFile();
  EXPECT_EQ(OpenFileCount(), before);
}

TEST_F(IniFileTest, SaveLeavesOnlyTheFileInTheFolder) {
  for (int i = 0; i < 3; ++i) Saved("[Main]\n", "Main", "cyl", "4");
  EXPECT_EQ(dir_.Listing(), std::set<std::string>{"nivra.ini"});
}

TEST_F(IniFileTest, ModeOfAnExistingFileIsKept) {
  PutFile(path_, "[Main]\n");
  chmod(path_.c_str(), 0640);
  Saved("[Main]\n", "Main", "cyl", "4");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, NewFileGetsModeOfTheUmask) {
  const mode_t old = umask(027);
  IniFile file(path_);
  file.WriteString("Main", "COM", "A");
  file.UpdateFile();
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, SymbolicLinkIsWrittenThrough) {
  const std::string target = dir_ / "real.ini";
  PutFile(target, "[Main]\nCOM=A\n");
  ASSERT_EQ(symlink("real.ini", path_.c_str()), 0);
  IniFile file(path_);
  file.WriteString("Main", "COM", "B");
  file.UpdateFile();
  struct stat st {};
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(GetFile(target), "[Main]\nCOM=B\n");
}

// A save killed midway leaves its temporary file; the next save removes it: one of a process
// that has ended, or of an earlier run that had this process's pid (as after a reboot), but
// not one of a save still running in another process.
TEST_F(IniFileTest, TemporaryFilesOfEndedSavesAreRemoved) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string prefix = ".nivra.ini.tmp-";
  const std::string dead = prefix + std::to_string(child) + "-0123456789abcdef-0";
  const std::string earlierRun = prefix + std::to_string(getpid()) + "-0000000000000000-0";
  const std::string alive = prefix + std::to_string(getppid()) + "-0123456789abcdef-0";
  const std::string otherFile = ".other.ini.tmp-" + std::to_string(child) + "-0123456789abcdef-0";
  for (const std::string& name : {dead, earlierRun, alive, otherFile}) PutFile(dir_ / name, "[Ma");
  Saved("[Main]\n", "Main", "cyl", "4");
  EXPECT_EQ(dir_.Listing(), (std::set<std::string>{"nivra.ini", alive, otherFile}));
}

// --- refused saves -------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // Prepares the folder and gives the path to save to.
  std::string (*prepare)(const support::TempDir& dir);
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class IniRefusalTable : public IniFileTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(IniRefusalTable, ThrowsWithTheMessageAndChangesNothing) {
  const std::string path = GetParam().prepare(dir_);
  const std::set<std::string> before = dir_.Listing();
  IniFile file(path);
  file.WriteString("Main", "COM", "COM2");
  try {
    file.UpdateFile();
    ADD_FAILURE() << "the save went through";
  } catch (const IniWriteError& e) {
    EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
  }
  EXPECT_EQ(dir_.Listing(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRefusalTable,
    testing::Values(
        RefusalCase{"PathIsAFolder",
                    [](const support::TempDir& d) {
                      mkdir((d / "nivra.ini").c_str(), 0700);
                      return d / "nivra.ini";
                    }},
        RefusalCase{"FolderMissing", [](const support::TempDir& d) { return d / "no/nivra.ini"; }},
        RefusalCase{"FolderIsAFile",
                    [](const support::TempDir& d) {
                      PutFile(d / "plain", "");
                      return d / "plain/nivra.ini";
                    }},
        RefusalCase{"FileIsAFifo",
                    [](const support::TempDir& d) {
                      mkfifo((d / "nivra.ini").c_str(), 0600);
                      return d / "nivra.ini";
                    }},
        // Refused to every user, the super-user included.
        RefusalCase{"FolderOfTheKernel",
                    [](const support::TempDir&) { return std::string("/proc/nivra.ini"); }}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

void ExpectRefusedAndIntact(const std::string& path, const std::string& content) {
  IniFile file(path);
  file.WriteString("Main", "COM", std::string(100000, 'x'));
  EXPECT_THROW(file.UpdateFile(), IniWriteError);
  EXPECT_EQ(GetFile(path), content);
}

// A write that fails midway (EFBIG, as a full disk gives ENOSPC) leaves the old file.
TEST_F(IniFileTest, WriteFailingMidwayKeepsTheOldFile) {
  PutFile(path_, "[Main]\nCOM=COM1\n");
  rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ExpectRefusedAndIntact(path_, "[Main]\nCOM=COM1\n");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(dir_.Listing(), std::set<std::string>{"nivra.ini"});
}

// True when a save to `path` throws IniWriteError with its message. Permission checks do not
// bind the super-user, so as root the save runs in a child that has become "nobody" (uid
// 65534), owner of the test's folder and file.
bool SaveRefusedUnprivileged(const support::TempDir& dir, const std::string& path) {
  const auto attempt = [&path] {
    IniFile file(path);
    file.WriteString("Main", "cyl", "4");
    try {
      file.UpdateFile();
    } catch (const IniWriteError& e) {
      return std::string(e.what()) == "Unable to write to " + path;
    }
    return false;
  };
  if (geteuid() != 0) return attempt();
  constexpr uid_t kNobody = 65534;
  if (chown(dir.path().c_str(), kNobody, kNobody) != 0) return false;
  if (chown(path.c_str(), kNobody, kNobody) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped = setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
    _exit(dropped && attempt() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(IniFileTest, ReadOnlyFolderRefusesTheSave) {
  PutFile(path_, "[Main]\nCOM=COM1\n");
  chmod(dir_.path().c_str(), 0500);
  EXPECT_TRUE(SaveRefusedUnprivileged(dir_, path_));
  EXPECT_EQ(GetFile(path_), "[Main]\nCOM=COM1\n");
  EXPECT_EQ(dir_.Listing(), std::set<std::string>{"nivra.ini"});
}

// Replacing a file that could not be read would lose its lines.
TEST_F(IniFileTest, UnreadableFileIsNotReplaced) {
  PutFile(path_, "[Main]\nCOM=COM1\n");
  chmod(path_.c_str(), 0200);
  EXPECT_TRUE(SaveRefusedUnprivileged(dir_, path_));
  chmod(path_.c_str(), 0600);
  EXPECT_EQ(GetFile(path_), "[Main]\nCOM=COM1\n");
  EXPECT_EQ(dir_.Listing(), std::set<std::string>{"nivra.ini"});
}

TEST_F(IniFileTest, RefusedWritesStayPendingForTheNextSave) {
  const std::string path = dir_ / "later/nivra.ini";
  IniFile file(path);
  file.WriteString("Main", "COM", "COM2");
  EXPECT_THROW(file.UpdateFile(), IniWriteError);
  mkdir((dir_ / "later").c_str(), 0700);
  file.UpdateFile();
  EXPECT_EQ(GetFile(path), "[Main]\nCOM=COM2\n");
}

TEST(IniWriteError, IsARuntimeErrorWithThePath) {
  const IniWriteError error("/opt/nivra/nivra.ini");
  const std::runtime_error& base = error;
  EXPECT_STREQ(base.what(), "Unable to write to /opt/nivra/nivra.ini");
}

}  // namespace
