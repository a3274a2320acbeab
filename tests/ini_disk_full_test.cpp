// A save on a disk that has filled up: the settings folder keeps a reserve of blocks that a
// save may spend, so that the counters still land. Proven on a real small file system filled
// to its last block.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ini_file.h"
#include "platform/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::IniFile;
using platform::IniWriteError;
using support::GetFile;
using support::PutFile;

constexpr char kReserve[] = ".nivra.ini.reserve";
constexpr off_t kReserveBytes = 64 * 1024;

void SaveDistance(const std::string& path, double distanceKm) {
  IniFile file(path);
  file.WriteFloat("Total", "distance", distanceKm);
  EXPECT_EQ(file.UpdateFile(), 0);
}

class SaveOnFullDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
    PutFile(path_, "; the driver's notes\n[Main]\ncyl=4\n[Total]\ndistance=1000\n");
  }
  void TearDown() override {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }

  // Writes a filler file until the file system has no block left.
  void FillToTheLastBlock() {
    const std::string path = dir_ / "filler";
    platform::UniqueFd filler(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(filler);
    const std::string block(4096, 'f');
    while (write(filler.get(), block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir_.path().c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, 0u);
  }


  support::TempDir dir_{"ini_disk_full_test"};
  std::string path_ = dir_ / "nivra.ini";
  bool mounted_ = false;
};

struct ReserveCase {
  const char* name;
  void (*make)(const std::string& path);  // how the reserve came to be
};
void PrintTo(const ReserveCase& c, std::ostream* os) { *os << c.name; }

class SaveOnFullDiskWithReserve : public SaveOnFullDisk,
                                  public testing::WithParamInterface<ReserveCase> {};

// Each save spends the reserve and gives it back from the old file's blocks, so save after save
// lands; the file's other lines stay.
TEST_P(SaveOnFullDiskWithReserve, SavesLandOneAfterAnother) {
  GetParam().make(path_);
  struct stat reserve {};
  ASSERT_EQ(stat((dir_ / kReserve).c_str(), &reserve), 0);
  EXPECT_GE(reserve.st_size, kReserveBytes);
  EXPECT_GE(reserve.st_blocks * 512, kReserveBytes) << "a sparse reserve holds no blocks";
  FillToTheLastBlock();
  for (const double distanceKm : {1001.25, 1002.5, 1003.75}) {
    SCOPED_TRACE(distanceKm);
    ASSERT_NO_THROW(SaveDistance(path_, distanceKm));
    EXPECT_EQ(IniFile(path_).ReadFloat("Total", "distance", 0), distanceKm);
    EXPECT_EQ(IniFile(path_).ReadString("Main", "cyl", ""), "4");
  }
  EXPECT_EQ(GetFile(path_).rfind("; the driver's notes\n", 0), 0u);
  for (const std::string& name : dir_.Listing()) EXPECT_EQ(name.find(".tmp-"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveOnFullDiskWithReserve,
    testing::Values(ReserveCase{"MadeByTheFirstSave",
                                [](const std::string& path) { SaveDistance(path, 1000.5); }},
                    ReserveCase{"MadeAtStart",
                                [](const std::string& path) { platform::KeepSaveReserve(path); }}),
    [](const testing::TestParamInfo<ReserveCase>& info) { return info.param.name; });

TEST_F(SaveOnFullDisk, WithoutReserveSaveIsRefusedAndTheOldFileKept) {
  SaveDistance(path_, 1000.5);
  std::remove((dir_ / kReserve).c_str());
  const std::string before = GetFile(path_);
  FillToTheLastBlock();
  IniFile file(path_);
  file.WriteFloat("Total", "distance", 1001.25);
  try {
    file.UpdateFile();
    ADD_FAILURE() << "the save went through";
  } catch (const IniWriteError& e) {
    EXPECT_EQ(e.error(), ENOSPC) << std::strerror(e.error());
  }
  EXPECT_EQ(GetFile(path_), before);
  EXPECT_EQ(dir_.Listing(), (std::set<std::string>{"nivra.ini", "filler"}));
}

}  // namespace
