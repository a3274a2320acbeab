// A save whose rename landed but whose folder will not flush (EIO), in a run whose load had
// failed: the counters are in the file, so the save counts as landed and the stored counters
// are added once, however often it is saved again. The fault is injected through the linker's
// --wrap of fsync (see tests/store.cmake): only a folder's flush fails, and only while on.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "src/CounterStore.h"
#include "src/ReadThread.h"
#include "tests/support/temp_dir.h"

extern "C" int __real_fsync(int fd);

namespace {
bool gFolderFlushFails = false;
}  // namespace

extern "C" int __wrap_fsync(int fd) {
  struct stat st {};
  if (gFolderFlushFails && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

namespace {

TEST(CounterStoreFolderFlush, FailsAfterTheRename_TheSaveCountsAndTheRunIsAddedOnce) {
  support::TempDir folder("counter_store_flush");
  const std::string settingsPath = folder / "nivra.ini";
  ASSERT_EQ(mkfifo(settingsPath.c_str(), 0600), 0);
  std::vector<std::string> reports;
  CounterStore store(settingsPath, [&](const std::string& line) { reports.push_back(line); });
  Settings settings;
  LiveData master;
  store.Load(settings, master);
  store.Attach(&master);
  master.totalCounter = {1.34, 100, 0.05};  // what this run counted
  ASSERT_EQ(unlink(settingsPath.c_str()), 0);
  support::PutFile(settingsPath, "[Total]\ntrip=1000\ninj=5000\ntime=20\n");

  gFolderFlushFails = true;
  for (int save = 0; save < 5; ++save) {
    EXPECT_TRUE(store.SaveNow()) << "save " << save << ": refused though it landed";
    EXPECT_DOUBLE_EQ(platform::IniFile(settingsPath).ReadFloat("Total", "trip", -1), 1001.34)
        << "save " << save;
  }
  gFolderFlushFails = false;
  EXPECT_FALSE(store.TakeRefusalToShow().has_value());
  ASSERT_EQ(reports.size(), 3u) << "cannot read; can be read now; the flush, told once";
  EXPECT_NE(reports[2].find("could not be flushed to disk (Input/output error)"),
            std::string::npos)
      << reports[2];
}

}  // namespace
