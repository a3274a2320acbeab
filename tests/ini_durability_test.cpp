// A counter save killed at random points leaves the old file or the new one, never a torn one.
// SIGKILL proves the save atomic with respect to the process: the file is replaced by one
// rename. The flushes of the file before the rename and of the folder after it are what carry
// the same guarantee across a power cut, which a test cannot cut; ini_save_order_test checks
// that they come in that order.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "src/Data.h"
#include "tests/support/temp_dir.h"

namespace {

using support::GetFile;
using support::PutFile;

LiveData Counters(double base, double scale) {
  LiveData data;
  data.totalCounter = {base * scale, base * 2 * scale, base / 3};
  data.tripCounter = {base + 1, base * 7, base / 7};
  data.trafficCounter = {base / 11, base * 13, base / 17};
  data.tankCounter = {base * 19, base / 23, base * 29};
  return data;
}

bool SameCounters(const LiveData& a, const LiveData& b) {
  const auto same = [](const TripCounter& x, const TripCounter& y) {
    return x.distanceKm == y.distanceKm && x.injectorMs == y.injectorMs && x.hours == y.hours;
  };
  return same(a.totalCounter, b.totalCounter) && same(a.tripCounter, b.tripCounter) &&
         same(a.trafficCounter, b.trafficCounter) && same(a.tankCounter, b.tankCounter);
}

int TempFileCount(const support::TempDir& dir) {
  int count = 0;
  for (const std::string& name : dir.Listing()) count += name.starts_with(".nivra.ini.tmp-");
  return count;
}

// The counters a file with `text` loads.
LiveData Load(const std::string& text, const support::TempDir& dir) {
  const std::string copy = dir / "copy.txt";
  PutFile(copy, text);
  Settings settings;
  LiveData data;
  LoadSettingsFile(copy, settings, data);
  std::remove(copy.c_str());
  return data;
}

[[noreturn]] void SaveForever(const std::string& path, const LiveData& a, const LiveData& b) {
  for (;;) {
    SaveCounterSections(path, a);
    SaveCounterSections(path, b);
  }
}

TEST(SaveKilledAtRandomPoints, FileIsAlwaysTheOldOrTheNewText) {
  support::TempDir dir("ini_durability_test");
  const std::string path = dir / "nivra.ini";
  // Foreign lines make every save long enough for kills to land inside the write.
  std::string foreign = "; user notes\n[Main]\nCOM=COM1\ninj_vol=160.5\n[Log]\n";
  for (int i = 0; i < 2000; ++i) foreign += "entry" + std::to_string(i) + "=kept as written\n";
  PutFile(path, foreign);

  // The two contents differ in length and in every counter value.
  const LiveData a = Counters(1, 1);
  const LiveData b = Counters(1234.56789012345, 1e6);
  const auto started = std::chrono::steady_clock::now();
  SaveCounterSections(path, a);
  const auto saveUs = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started).count();
  const std::string textA = GetFile(path);
  SaveCounterSections(path, b);
  const std::string textB = GetFile(path);
  ASSERT_NE(textA.size(), textB.size());
  const LiveData loadedA = Load(textA, dir);
  const LiveData loadedB = Load(textB, dir);
  ASSERT_FALSE(SameCounters(loadedA, loadedB));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Kills spread over a few saves, from before the first one to well after it.
  std::uniform_int_distribution<long> delayUs(0, 3 * std::max<long>(saveUs, 500));
  int sawA = 0;
  int sawB = 0;
  for (int kill = 0; kill < 300; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever(path, a, b);
    usleep(static_cast<useconds_t>(delayUs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saving child failed on its own, status " << status;

    const std::string now = GetFile(path);
    ASSERT_TRUE(now == textA || now == textB) << "torn after kill " << kill << ": " << now.size()
                                              << " bytes";
    Settings settings;
    LiveData loaded;
    LoadSettingsFile(path, settings, loaded);
    ASSERT_TRUE(SameCounters(loaded, loadedA) || SameCounters(loaded, loadedB)) << "kill " << kill;
    ASSERT_EQ(settings.injectorFlow, 160.5);
    (now == textA ? sawA : sawB)++;
    // The next save removes what a killed one left, so at most the last one's file remains.
    ASSERT_LE(TempFileCount(dir), 1) << "kill " << kill;
  }
  // Both texts were seen: the kills landed between saves that completed.
  EXPECT_GT(sawA, 0);
  EXPECT_GT(sawB, 0);
  SaveCounterSections(path, a);
  EXPECT_EQ(TempFileCount(dir), 0);
  EXPECT_EQ(dir.Listing(), (std::set<std::string>{"nivra.ini", ".nivra.ini.reserve"}));
}

}  // namespace
