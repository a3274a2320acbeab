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

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using platform::IniFile;
using platform::IniWriteError;
using support::GetFile;
using support::PutFile;
using namespace std::string_literals;

// Each test gets a folder of its own and a path in it at which nothing exists yet. A test creates
// the file with PutFile or lets a save create it, so the missing-file cases need no extra
// preparation.
class IniFileTest : public testing::Test {
 protected:
  // Makes one whole round trip: puts the content on disk, has a new object make one write and save
  // it, and gives back the file's bytes. The object must be built after PutFile, since it reads
  // the file when constructed. A refused save leaves as an exception and fails the calling test.
  std::string Saved(const std::string& content, const char* section, const char* key,
                    const char* value) {
    PutFile(path_, content);
    IniFile file(path_);
    file.WriteString(section, key, value);
    file.UpdateFile();
    return GetFile(path_);
  }

  // Declared before path_, whose initializer uses it: members are initialized in the order of
  // their declaration.
  support::TempDir dir_{"ini_file_test"};
  std::string path_ = dir_ / "nivra.ini";
};

// --- reading -------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  // A std::string and not a C string, because BinaryGarbage holds NUL bytes, at which a C string
  // would end.
  std::string content;
  // No value means that the reader must fall back to its default. That differs from an empty
  // string, which is a value found: "COM=" must give "" and not the default.
  std::optional<std::string> value;  // of Main/COM
};
// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in a
// failure, where it would otherwise dump the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTable : public IniFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(IniReadTable, FindsTheValueOrGivesDefault) {
  // The object reads the file when it is constructed, so the content has to be on disk first.
  PutFile(path_, GetParam().content);
  const IniFile file(path_);
  // No case's content contains "<default>", so a value that was found cannot be confused with the
  // fallback.
  EXPECT_EQ(file.ReadString("Main", "COM", "<default>"), GetParam().value.value_or("<default>"));
}

// A lookup settles on the first section of that name and stays there: for "[Main] x=1 [Main]
// COM=B" it gives the default, though the second [Main] has the key. A byte order mark is skipped
// at the very start of the file. In front of a later "[Main]" it spoils the header, so the COM=X
// below it still belongs to [Trip]. The lambda's names become parts of the test names, so they
// must be unique and hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTable,
    testing::Values(
        ReadCase{"Plain", "[Main]\nCOM=COM3\n", "COM3"},
        ReadCase{"NamesIgnoreCase", "[mAIN]\ncom=COM3\n", "COM3"},
        ReadCase{"SpacesAroundNamesAndValue", "  [ Main ]  \n\t COM = COM3 \t\n", "COM3"},
        ReadCase{"CrLf", "[Main]\r\nCOM=COM3\r\n", "COM3"},
        ReadCase{"NoFinalNewline", "[Main]\nCOM=COM3", "COM3"},
        ReadCase{"LoneCrAtEnd", "[Main]\nCOM=COM3\r", "COM3"},
        ReadCase{"CrOnly", "[Main]\rCOM=COM3\r", "COM3"},
        ReadCase{"MixedEndings", "[Trip]\r\nx=1\r[Main]\nCOM=COM3\r", "COM3"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[Main]\r\nCOM=COM3\r\n", "COM3"},
        ReadCase{"ByteOrderMarkOnlyAtTheStart", "\xEF\xBB\xBF[Trip]\n\xEF\xBB\xBF[Main]\nCOM=X\n",
                 std::nullopt},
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

// The empty listing shows that reading leaves no trace: neither an empty settings file nor a
// reserve appears until something is saved.
TEST_F(IniFileTest, MissingFileGivesDefaultsAndCreatesNothing) {
  const IniFile file(path_);
  EXPECT_EQ(file.ReadString("Main", "COM", "COM1"), "COM1");
  EXPECT_EQ(file.ReadInteger("Main", "cyl", 4), 4);
  EXPECT_EQ(file.ReadFloat("Main", "inj_vol", 160), 160);
  EXPECT_TRUE(dir_.Listing().empty());
}

// /dev/zero can be opened and read but has no end, so a reader that loops until end of file would
// hang here or use up the memory. A folder can be opened for reading too, but fails at the first
// read.
TEST_F(IniFileTest, FolderOrDeviceAsPathReadsAsEmpty) {
  for (const std::string& path : {dir_.path(), std::string("/dev/zero")}) {
    const IniFile file(path);
    EXPECT_EQ(file.ReadString("Main", "COM", "COM1"), "COM1") << path;
  }
}

// LoadError: 0 when read or when nothing is at the path, else why the read failed.
TEST_F(IniFileTest, LoadErrorSaysWhyTheReadFailed) {
  // Nothing at all is at the path yet, which counts as a first start and not as an error.
  EXPECT_EQ(IniFile(path_).LoadError(), 0);
  PutFile(dir_ / "real.ini", "[Main]\n");
  symlink("real.ini", (dir_ / "link.ini").c_str());
  // The target does not exist, but the link itself does. That is why this path must report ENOENT,
  // while a path with nothing at it reports 0.
  symlink("missing.ini", (dir_ / "dangling.ini").c_str());
  // This link names itself, so following it has no end and the kernel gives up with ELOOP.
  symlink("loop.ini", (dir_ / "loop.ini").c_str());
  EXPECT_EQ(IniFile(dir_ / "link.ini").LoadError(), 0);
  EXPECT_EQ(IniFile(dir_ / "dangling.ini").LoadError(), ENOENT);
  EXPECT_EQ(IniFile(dir_ / "loop.ini").LoadError(), ELOOP);
  EXPECT_EQ(IniFile(dir_.path()).LoadError(), EISDIR);
}

struct TypedCase {
  // Stands after "v=" in the file, and the same text is read as all three types.
  std::string text;
  int32_t integer;  // default -1
  bool boolean;     // default false
  double number;    // default -1
};
// PrintToString puts quotes around the text, so the case with the empty text can still be
// recognized in a failure message.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class IniTypedTable : public IniFileTest, public testing::WithParamInterface<TypedCase> {};

// The defaults -1, false and -1 are what a text that does not parse must give. The same file is
// read three times, so one row shows which types accept a spelling and which refuse it.
TEST_P(IniTypedTable, ReadsEachEncoding) {
  PutFile(path_, "[Main]\nv=" + GetParam().text + "\n");
  const IniFile file(path_);
  EXPECT_EQ(file.ReadInteger("Main", "v", -1), GetParam().integer);
  EXPECT_EQ(file.ReadBool("Main", "v", false), GetParam().boolean);
  EXPECT_EQ(file.ReadFloat("Main", "v", -1), GetParam().number);
}

// The whole text must parse: "12abc" gives the defaults and not 12. Hexadecimal, written "0x1F" or
// "$1f", is 31 as an integer but no float. A decimal comma is accepted, so "160,5" reads as 160.5.
// A bool is an integer other than 0, so "-3" is true while "true" and "160.5" are not integers and
// keep the default. No name function is given, because these texts would not be valid test names;
// the cases are numbered instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniTypedTable,
    testing::Values(TypedCase{"12", 12, true, 12}, TypedCase{"0", 0, false, 0},
                    TypedCase{"-3", -3, true, -3}, TypedCase{"0x1F", 31, true, -1},
                    TypedCase{"$1f", 31, true, -1}, TypedCase{"160.5", -1, false, 160.5},
                    TypedCase{"160,5", -1, false, 160.5}, TypedCase{"true", -1, false, -1},
                    TypedCase{"", -1, false, -1}, TypedCase{"1e3", -1, false, 1000},
                    TypedCase{"12abc", -1, false, -1}));

// The table's bool default is false, which cannot tell "read as false" from "not read". Asking
// with both defaults can: "true" gives back whichever one was passed.
TEST_F(IniFileTest, BoolThatIsNoIntegerKeepsEitherDefault) {
  PutFile(path_, "[Main]\ndemo=true\n");
  const IniFile file(path_);
  EXPECT_TRUE(file.ReadBool("Main", "demo", true));
  EXPECT_FALSE(file.ReadBool("Main", "demo", false));
}

// --- writing -------------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  // A std::string, so that NUL bytes can stand in it. In GarbageKept the literal is split after
  // \x00 because a hex escape takes every hex digit that follows, and the b of "bin" is one.
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTable : public IniFileTest, public testing::WithParamInterface<WriteCase> {};

// The complete file is compared, so a change to any other line, ending or blank fails the case
// along with a wrong value.
TEST_P(IniWriteTable, ChangesOnlyTheOwnedLine) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(Saved(c.before, c.section, c.key, c.value), c.after);
}

// A replaced line keeps its indent, the key's spelling and its own ending, but loses the blanks
// around "=": "  Com = COM1 " becomes "  Com=X". A new key goes after the section's last filled
// line, ahead of the blank lines that part it from the next section. Added lines take the ending
// of the file's first line. One case differs: with "\r" first and a blank "\n" line next,
// "cyl=4\r" would fuse with that "\n" into one CRLF and swallow the blank line, so "\r\n" is
// written.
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
        WriteCase{"CrOnlyReplace", "[Main]\rCOM=A\rx=1\r", "Main", "COM", "B",
                  "[Main]\rCOM=B\rx=1\r"},
        WriteCase{"CrOnlyAppend", "[Main]\rCOM=A\r[Trip]\r", "Main", "cyl", "4",
                  "[Main]\rCOM=A\rcyl=4\r[Trip]\r"},
        WriteCase{"EachLineKeepsItsEnding", "[Main]\r\nCOM=A\rx=1\n", "Main", "COM", "B",
                  "[Main]\r\nCOM=B\rx=1\n"},
        WriteCase{"MixedEndingsAppendTakesTheFirst", "[Main]\rCOM=A\r\nx=1\n", "Main", "cyl",
                  "4", "[Main]\rCOM=A\r\nx=1\ncyl=4\r"},
        WriteCase{"CrAppendBeforeBlankLfLine", "[Main]\rCOM=A\n\n[Trip]\n", "Main", "cyl", "4",
                  "[Main]\rCOM=A\ncyl=4\r\n\n[Trip]\n"},
        WriteCase{"ByteOrderMarkReplace", "\xEF\xBB\xBF[Main]\r\nCOM=A\r\n", "Main", "COM",
                  "B", "\xEF\xBB\xBF[Main]\r\nCOM=B\r\n"},
        WriteCase{"ByteOrderMarkAppend", "\xEF\xBB\xBF[Main]\nCOM=A\n", "Main", "cyl", "4",
                  "\xEF\xBB\xBF[Main]\nCOM=A\ncyl=4\n"},
        WriteCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", "Main", "COM", "A",
                  "\xEF\xBB\xBF[Main]\nCOM=A\n"},
        WriteCase{"GarbageKept",
                  "\x01\xff junk\n[Main]\nno equals\nCOM=A\n\x00" "bin\x00\n"s,
                  "Main", "COM", "B",
                  "\x01\xff junk\n[Main]\nno equals\nCOM=B\n\x00" "bin\x00\n"s}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// Sections and keys come out in the order of the writes. Numbers take their short form, 160 and
// 0.2, with no padding zeros and no binary rounding tail such as 0.200000000000000011.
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
    // The block ends the object's life before the file is compared, so the test also shows that
    // destruction does not save pending writes.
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
  // Replaces the file behind the object's back, adding a comment and a key. Saving the text as it
  // was first read would lose both; applying the pending COM=B to the present text keeps them.
  PutFile(path_, "; edited\n[Main]\nCOM=A\ntank=70\n");
  file.UpdateFile();
  EXPECT_EQ(GetFile(path_), "; edited\n[Main]\nCOM=B\ntank=70\n");
}

// Mixes writes that change nothing, a new key and a new section in one save. The two unchanged
// values must leave their lines as they are, inj goes before the blank line that ends [Trip], and
// [Tank] comes at the very end. The name holds bytes that are not valid UTF-8, which must pass
// through without conversion.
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
  // The 97 section names repeat about two thousand times each, so the lookup has many duplicates
  // to pass. key5 is found because i = 5 falls in the first [S5]; key102, with 102 % 97 = 5,
  // stands in the second one, which lookups do not reach.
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
  // The explicit length keeps the NUL: built from the literal alone, the string would end after
  // "a".
  const std::string nul("a\0b", 3);
  struct Bad {
    std::string section, key, value;
  };
  // Each of these would read back as something else. "]" would close the header early, "a=b" would
  // become key a, "[k" a header and ";k" a comment, and a line break in a value could start a new
  // section. Blanks at the edges of a name are trimmed on reading, so such a name could not be
  // found again.
  for (const Bad& bad : {Bad{"", "k", "v"}, Bad{"Ma]in", "k", "v"}, Bad{"Main\n", "k", "v"},
                         Bad{"Main", "", "v"}, Bad{"Main", "a=b", "v"}, Bad{"Main", "[k", "v"},
                         Bad{"Main", ";k", "v"}, Bad{"Main", "k\r", "v"},
                         Bad{" Main", "k", "v"}, Bad{"Main", "k\t", "v"},
                         Bad{"Main", "k", "v\n[Trip]"}, Bad{"Main", "k", nul}}) {
    // The refusal comes from WriteString itself, before the write is queued, so the later
    // UpdateFile has nothing to apply and the file stays as it was.
    EXPECT_THROW(file.WriteString(bad.section, bad.key, bad.value), std::invalid_argument)
        << bad.section << "/" << bad.key;
  }
  file.UpdateFile();
  EXPECT_EQ(GetFile(path_), "[Main]\nCOM=A\n");
}

// --- the save ------------------------------------------------------------------------------

int OpenFileCount() {
  // The count includes ".", ".." and the descriptor that opendir itself uses. These are the same
  // in every call, so only the difference between two counts means anything.
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir)) ++count;
  // Without this the count would leave a descriptor open itself, and the next call would find one
  // more.
  closedir(dir);
  return count;
}

TEST_F(IniFileTest, NoFileHandleStaysOpen) {
  PutFile(path_, "[Main]\nCOM=A\n");
  const int before = OpenFileCount();
  IniFile file(path_);
  // Checked once after the read and again after the save, so that a leak can be traced to one of
  // them.
  EXPECT_EQ(OpenFileCount(), before);
  file.WriteString("Main", "COM", "B");
  file.UpdateFile();
  EXPECT_EQ(OpenFileCount(), before);
}

// No temporary file stays; the save reserve does (ini_disk_full_test shows what it is for).
TEST_F(IniFileTest, SaveLeavesOnlyTheFileAndItsReserveInTheFolder) {
  for (int i = 0; i < 3; ++i) Saved("[Main]\n", "Main", "cyl", "4");
  EXPECT_EQ(dir_.Listing(), (std::set<std::string>{"nivra.ini", ".nivra.ini.reserve"}));
}

TEST_F(IniFileTest, ModeOfAnExistingFileIsKept) {
  PutFile(path_, "[Main]\n");
  chmod(path_.c_str(), 0640);
  Saved("[Main]\n", "Main", "cyl", "4");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions. A save puts a new file in the old
  // one's place, so the mode stays 0640 only if it is carried over to the new file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, NewFileGetsModeOfTheUmask) {
  // With this umask a file created with 0666 gets 0666 & ~027 = 0640, the mode expected below.
  const mode_t old = umask(027);
  IniFile file(path_);
  file.WriteString("Main", "COM", "A");
  file.UpdateFile();
  // The umask belongs to the whole process, so it is put back before the assertions, which may
  // leave the test early.
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The save writes the file at the end of a chain of links, creating it when missing; every
// link stays a link. A relative target is read from its link's folder.
struct LinkCase {
  const char* name;
  // Makes the test's path a link; gives the file the save must write.
  std::string (*prepare)(const support::TempDir& dir);
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class IniLinkTable : public IniFileTest, public testing::WithParamInterface<LinkCase> {};

// The link is made before the object exists, so both the read and the save go through it.
TEST_P(IniLinkTable, SaveWritesTheTargetAndKeepsTheLink) {
  const std::string target = GetParam().prepare(dir_);
  IniFile file(path_);
  file.WriteString("Main", "COM", "COM2");
  file.UpdateFile();
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report a regular file even when the
  // link is intact.
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(GetFile(target), "[Main]\nCOM=COM2\n");
}

// Each hop is resolved from the folder of the link it stands in. In DanglingChainAcrossFolders
// nivra.ini leads to sub/middle, whose target "real.ini" means sub/real.ini and not a file beside
// nivra.ini. The last case adds ".." and "." to the target and starts from an existing file, whose
// COM1 must be replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLinkTable,
    testing::Values(
        LinkCase{"DanglingRelative",
                 [](const support::TempDir& d) {
                   symlink("real.ini", (d / "nivra.ini").c_str());
                   return d / "real.ini";
                 }},
        LinkCase{"DanglingAbsolute",
                 [](const support::TempDir& d) {
                   mkdir((d / "sub").c_str(), 0700);
                   symlink((d / "sub/real.ini").c_str(), (d / "nivra.ini").c_str());
                   return d / "sub/real.ini";
                 }},
        LinkCase{"DanglingChainAcrossFolders",
                 [](const support::TempDir& d) {
                   mkdir((d / "sub").c_str(), 0700);
                   symlink("sub/middle", (d / "nivra.ini").c_str());
                   symlink("real.ini", (d / "sub/middle").c_str());
                   return d / "sub/real.ini";
                 }},
        LinkCase{"ChainToAnExistingFile",
                 [](const support::TempDir& d) {
                   mkdir((d / "sub").c_str(), 0700);
                   PutFile(d / "sub/real.ini", "[Main]\nCOM=COM1\n");
                   symlink("sub/middle", (d / "nivra.ini").c_str());
                   symlink("../sub/./real.ini", (d / "sub/middle").c_str());
                   return d / "sub/real.ini";
                 }}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// A rename onto the link's own path would put a plain file there and leave real.ini with the old
// text. The lstat check catches the first and the content check the second.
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
// not one of a save still running in another process, nor the save reserve.
TEST_F(IniFileTest, TemporaryFilesOfEndedSavesAreRemoved) {
  // This first save creates the reserve, whose inode number is kept for the comparison at the end.
  Saved("[Main]\n", "Main", "cyl", "3");
  struct stat reserve {};
  ASSERT_EQ(stat((dir_ / ".nivra.ini.reserve").c_str(), &reserve), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child stays a zombie and its pid still counts as existing.
  // After this the pid belongs to no process, as after a killed save.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string prefix = ".nivra.ini.tmp-";
  const std::string dead = prefix + std::to_string(child) + "-0123456789abcdef-0";
  // Carries this process's own pid, so a check for a living process would spare it. Only the
  // middle part of the name marks it as left by another run.
  const std::string earlierRun = prefix + std::to_string(getpid()) + "-0000000000000000-0";
  // The parent is running for as long as the test does, so this file stands for a save in progress
  // and must stay.
  const std::string alive = prefix + std::to_string(getppid()) + "-0123456789abcdef-0";
  // The process has ended here too, but the file belongs to the saves of another settings file and
  // is not this one's to remove.
  const std::string otherFile = ".other.ini.tmp-" + std::to_string(child) + "-0123456789abcdef-0";
  for (const std::string& name : {dead, earlierRun, alive, otherFile}) PutFile(dir_ / name, "[Ma");
  Saved("[Main]\n", "Main", "cyl", "4");
  EXPECT_EQ(dir_.Listing(),
            (std::set<std::string>{"nivra.ini", ".nivra.ini.reserve", alive, otherFile}));
  struct stat now {};
  ASSERT_EQ(stat((dir_ / ".nivra.ini.reserve").c_str(), &now), 0);
  // The listing alone would not notice a reserve that was deleted and created again under its
  // name; the inode number does.
  EXPECT_EQ(now.st_ino, reserve.st_ino) << "the reserve was removed and made anew";
}

// Linux follows 40 links in one lookup: a chain of 41 has no end for the read nor for the
// save, which must not reach (nor create) the file behind the last link.
struct ChainCase {
  const char* name;
  int links;
  int error;  // of the read and of the save; 0: both go through
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class IniLinkChainTable : public IniFileTest, public testing::WithParamInterface<ChainCase> {};

TEST_P(IniLinkChainTable, FortyLinksAreFollowedAndFortyOneAreALoop) {
  const std::string target = dir_ / "real.ini";
  PutFile(target, "[Main]\nCOM=COM1\n");
  const auto link = [this](int i) { return dir_ / ("link" + std::to_string(i)); };
  // Builds link0 -> link1 -> ... -> real.ini. With 40 links, link39 is the one that points at the
  // file, so a lookup of link0 follows exactly 40.
  for (int i = 0; i < GetParam().links; ++i) {
    const std::string to = i + 1 < GetParam().links ? "link" + std::to_string(i + 1) : "real.ini";
    ASSERT_EQ(symlink(to.c_str(), link(i).c_str()), 0);
  }
  IniFile file(link(0));
  EXPECT_EQ(file.LoadError(), GetParam().error);
  EXPECT_EQ(file.ReadString("Main", "COM", "<default>"), GetParam().error ? "<default>" : "COM1");
  file.WriteString("Main", "COM", "COM2");
  // Stays 0 when the save goes through, so one comparison serves both the accepted and the refused
  // chain.
  int error = 0;
  try {
    file.UpdateFile();
  } catch (const IniWriteError& e) {
    error = e.error();
  }
  EXPECT_EQ(error, GetParam().error) << strerror(error);
  EXPECT_EQ(GetFile(target), GetParam().error ? "[Main]\nCOM=COM1\n" : "[Main]\nCOM=COM2\n");
}

// The two lengths stand on either side of the kernel's limit. A save that follows the links by its
// own count must stop at the same place as the read, or it could replace a file whose text it had
// been unable to load.
INSTANTIATE_TEST_SUITE_P(Cases, IniLinkChainTable,
                         testing::Values(ChainCase{"FortyLinks", 40, 0},
                                         ChainCase{"FortyOneLinks", 41, ELOOP}),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                           return info.param.name;
                         });

// Whatever another user planted under the reserve's name is left as it is: a save neither
// writes zeros through it into another file, nor hangs on it, and still lands.
struct PlantedReserveCase {
  const char* name;
  // Returns nothing because the ASSERT_ macros used in the cases return from the function they
  // stand in and so need a void one.
  void (*plant)(const std::string& victim, const std::string& reserve);
};
void PrintTo(const PlantedReserveCase& c, std::ostream* os) { *os << c.name; }

class IniPlantedReserveTable : public IniFileTest,
                               public testing::WithParamInterface<PlantedReserveCase> {};

TEST_P(IniPlantedReserveTable, IsNeitherWrittenThroughNorWaitedOn) {
  const std::string victim = dir_ / "victim";
  PutFile(victim, "someone's text");
  GetParam().plant(victim, dir_ / ".nivra.ini.reserve");
  // Tries the reserve's start-up path on the planted entry first; the save on the next line then
  // meets the same entry.
  platform::KeepSaveReserve(path_);
  EXPECT_EQ(Saved("[Main]\n", "Main", "cyl", "4"), "[Main]\ncyl=4\n");
  EXPECT_EQ(GetFile(victim), "someone's text");
}

// Each kind needs a different precaution. A hard link is a regular file that only its link count
// gives away, a symbolic link leads to the victim when followed, and opening a FIFO for writing
// normally waits until someone reads from it.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniPlantedReserveTable,
    testing::Values(PlantedReserveCase{"HardLink",
                                       [](const std::string& victim, const std::string& reserve) {
                                         ASSERT_EQ(link(victim.c_str(), reserve.c_str()), 0);
                                       }},
                    PlantedReserveCase{"SymbolicLink",
                                       [](const std::string& victim, const std::string& reserve) {
                                         ASSERT_EQ(symlink(victim.c_str(), reserve.c_str()), 0);
                                       }},
                    PlantedReserveCase{"Fifo",
                                       [](const std::string&, const std::string& reserve) {
                                         ASSERT_EQ(mkfifo(reserve.c_str(), 0600), 0);
                                       }}),
    [](const testing::TestParamInfo<PlantedReserveCase>& info) { return info.param.name; });

// --- refused saves -------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // Prepares the folder and gives the path to save to.
  std::string (*prepare)(const support::TempDir& dir);
  int error;  // the reason the save carries
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class IniRefusalTable : public IniFileTest, public testing::WithParamInterface<RefusalCase> {};

// Names and file types of the folder's entries.
std::set<std::string> Entries(const support::TempDir& dir) {
  std::set<std::string> entries;
  for (const std::string& name : dir.Listing()) {
    // lstat, so that a link is listed as a link, even one that leads nowhere. With the type beside
    // the name, a link or folder replaced by a plain file of the same name shows up as a
    // difference.
    struct stat st {};
    lstat((dir / name).c_str(), &st);
    entries.insert(name + " " + std::to_string(st.st_mode & S_IFMT));
  }
  return entries;
}

TEST_P(IniRefusalTable, ThrowsWithTheMessageAndChangesNothing) {
  const std::string path = GetParam().prepare(dir_);
  // Taken after prepare, so it holds what the case has set up and any temporary file or reserve
  // left by the refused save stands out.
  const std::set<std::string> before = Entries(dir_);
  IniFile file(path);
  file.WriteString("Main", "COM", "COM2");
  try {
    file.UpdateFile();
    ADD_FAILURE() << "the save went through";
  } catch (const IniWriteError& e) {
    // The message names the path the caller gave, even where the trouble lies at the end of a
    // link.
    EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    EXPECT_EQ(e.error(), GetParam().error) << strerror(e.error());
  }
  EXPECT_EQ(Entries(dir_), before);
}

// The codes tell the reasons apart: a missing folder gives ENOENT, a plain file used as a folder
// ENOTDIR. The FIFO must be refused with EINVAL without waiting for a process at its other end.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRefusalTable,
    testing::Values(
        RefusalCase{"PathIsAFolder",
                    [](const support::TempDir& d) {
                      mkdir((d / "nivra.ini").c_str(), 0700);
                      return d / "nivra.ini";
                    },
                    EISDIR},
        RefusalCase{"FolderMissing", [](const support::TempDir& d) { return d / "no/nivra.ini"; },
                    ENOENT},
        RefusalCase{"FolderIsAFile",
                    [](const support::TempDir& d) {
                      PutFile(d / "plain", "");
                      return d / "plain/nivra.ini";
                    },
                    ENOTDIR},
        RefusalCase{"FileIsAFifo",
                    [](const support::TempDir& d) {
                      mkfifo((d / "nivra.ini").c_str(), 0600);
                      return d / "nivra.ini";
                    },
                    EINVAL},
        // Refused to every user, the super-user included.
        RefusalCase{"FolderOfTheKernel",
                    [](const support::TempDir&) { return std::string("/proc/nivra.ini"); },
                    ENOENT},
        RefusalCase{"LinkLoop",
                    [](const support::TempDir& d) {
                      symlink("other.ini", (d / "nivra.ini").c_str());
                      symlink("nivra.ini", (d / "other.ini").c_str());
                      return d / "nivra.ini";
                    },
                    ELOOP},
        RefusalCase{"LinkIntoAMissingFolder",
                    [](const support::TempDir& d) {
                      symlink("no/real.ini", (d / "nivra.ini").c_str());
                      return d / "nivra.ini";
                    },
                    ENOENT},
        RefusalCase{"LinkToAFolder",
                    [](const support::TempDir& d) {
                      mkdir((d / "sub").c_str(), 0700);
                      symlink("sub", (d / "nivra.ini").c_str());
                      return d / "nivra.ini";
                    },
                    EISDIR}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

void ExpectRefusedAndIntact(const std::string& path, const std::string& content) {
  IniFile file(path);
  // 100000 bytes are far beyond the 4096 that the caller allows per file, so the limit strikes
  // during the write and not before it.
  file.WriteString("Main", "COM", std::string(100000, 'x'));
  EXPECT_THROW(file.UpdateFile(), IniWriteError);
  EXPECT_EQ(GetFile(path), content);
}

// A write that fails midway (EFBIG, as a full disk gives ENOSPC) leaves the old file.
TEST_F(IniFileTest, WriteFailingMidwayKeepsTheOldFile) {
  PutFile(path_, "[Main]\nCOM=COM1\n");
  rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write past the
  // limit returns EFBIG, which the save can report.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. Lowering the hard one could not be undone without privilege,
  // and later tests in this process would keep it.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ExpectRefusedAndIntact(path_, "[Main]\nCOM=COM1\n");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  // Neither the half-written temporary file nor a reserve may stay behind.
  EXPECT_EQ(dir_.Listing(), std::set<std::string>{"nivra.ini"});
}

// A save of Main/cyl=4 to `path` by an unprivileged process: 0 when it went through, the
// reason when it threw IniWriteError with its message, -1 otherwise. Permission checks do not
// bind the super-user, so as root the save runs in a child that has become "nobody" (uid
// 65534), owner of the test's folder and file.
int UnprivilegedSave(const support::TempDir& dir, const std::string& path) {
  // Shared by both ways of running it: directly for an ordinary user, or in the child when the
  // tests run as root.
  const auto attempt = [&path] {
    IniFile file(path);
    file.WriteString("Main", "cyl", "4");
    try {
      file.UpdateFile();
    } catch (const IniWriteError& e) {
      return std::string(e.what()) == "Unable to write to " + path ? e.error() : -1;
    }
    return 0;
  };
  if (geteuid() != 0) return attempt();
  constexpr uid_t kNobody = 65534;
  // The new owner makes the owner bits of the folder and file modes apply to the child, as they
  // would to an ordinary user saving their own settings.
  if (chown(dir.path().c_str(), kNobody, kNobody) != 0) return -1;
  if (chown(path.c_str(), kNobody, kNobody) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    // The groups have to go before the user: after setuid the process no longer has the right to
    // change them.
    const bool dropped = setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
    const int result = dropped ? attempt() : -1;
    // An exit status holds 8 bits, so -1 travels as 255 and is turned back by the parent. _exit
    // skips the exit handlers and the flushing of output buffers copied from the parent, which
    // could print its text twice.
    _exit(result >= 0 && result < 255 ? result : 255);
  }
  int status = 0;
  // A child ended by a signal, for instance by an exception nobody caught, has not exited normally
  // and counts as -1.
  if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// A file the program may not write is not written. A folder that cannot take a temporary file
// gets a writable file written in place, and truncated to its new, shorter length; such a file
// needs no save reserve.
struct PermissionCase {
  const char* name;
  mode_t folderMode;
  mode_t fileMode;
  int error;  // 0: saved
  bool reserve;  // the save left its reserve beside the file
};
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class IniPermissionTable : public IniFileTest,
                           public testing::WithParamInterface<PermissionCase> {};

TEST_P(IniPermissionTable, UnprivilegedSaveWritesOnlyWhatItMay) {
  // Longer than its replacement on purpose. The new text has 13 bytes and this one 20, so a write
  // in place that did not truncate would leave "345678" and a newline behind.
  const std::string before = "[Main]\ncyl=12345678\n";
  PutFile(path_, before);
  struct stat old {};
  ASSERT_EQ(stat(path_.c_str(), &old), 0);
  chmod(path_.c_str(), GetParam().fileMode);
  chmod(dir_.path().c_str(), GetParam().folderMode);
  EXPECT_EQ(UnprivilegedSave(dir_, path_), GetParam().error);
  // Gives the folder its write permission back, without which an ordinary user could not delete
  // the entries in it.
  chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(GetFile(path_), GetParam().error == 0 ? "[Main]\ncyl=4\n" : before);
  std::set<std::string> listing{"nivra.ini"};
  if (GetParam().reserve) listing.insert(".nivra.ini.reserve");
  EXPECT_EQ(dir_.Listing(), listing);
  struct stat now {};
  ASSERT_EQ(stat(path_.c_str(), &now), 0);
  EXPECT_EQ(now.st_mode & 07777, GetParam().fileMode);
  // A rename would bring a new inode, so an unchanged number shows that the existing file itself
  // was written, or was left alone in the refused case.
  if (GetParam().folderMode == 0500) {
    EXPECT_EQ(now.st_ino, old.st_ino) << "not written in place";
  }
}

// In the first case the kernel would allow the replacement, since a rename asks for write
// permission on the folder and not on the file. The EACCES therefore depends on the save
// respecting the file's own mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniPermissionTable,
    testing::Values(PermissionCase{"ReadOnlyFileInWritableFolder", 0700, 0444, EACCES, false},
                    PermissionCase{"WritableFileInReadOnlyFolder", 0500, 0600, 0, false},
                    PermissionCase{"ReadOnlyFileInReadOnlyFolder", 0500, 0444, EACCES, false},
                    PermissionCase{"WritableFileInWritableFolder", 0700, 0600, 0, true}),
    [](const testing::TestParamInfo<PermissionCase>& info) { return info.param.name; });

// Replacing a file that could not be read would lose its lines.
TEST_F(IniFileTest, UnreadableFileIsNotReplaced) {
  PutFile(path_, "[Main]\nCOM=COM1\n");
  // Write permission without read permission: the file could be written, but its present lines
  // cannot be carried over.
  chmod(path_.c_str(), 0200);
  EXPECT_EQ(UnprivilegedSave(dir_, path_), EACCES);
  // Read permission has to come back before GetFile can show that the text is unchanged.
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
  // The same object saves again with no second WriteString, so COM=COM2 can only come from the
  // write kept after the refusal.
  file.UpdateFile();
  EXPECT_EQ(GetFile(path), "[Main]\nCOM=COM2\n");
}

TEST(IniWriteError, IsARuntimeErrorWithThePath) {
  const IniWriteError error("/opt/nivra/nivra.ini");
  // Read through the base class, as a handler for std::runtime_error would see it: the message
  // must be complete there, prefix and path.
  const std::runtime_error& base = error;
  EXPECT_STREQ(base.what(), "Unable to write to /opt/nivra/nivra.ini");
}

}  // namespace
