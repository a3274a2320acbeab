// How often each of the store's operations writes the settings file: once. A save lands by
// renaming its temporary file over nivra.ini, so the renames onto that name are counted
// through the linker's --wrap of renameat (see tests/store.cmake).

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "src/CounterStore.h"
#include "src/ReadThread.h"
#include "tests/support/temp_dir.h"

extern "C" int __real_renameat(int oldFolderFd, const char* oldName, int newFolderFd,
                               const char* newName);

namespace {
int gSettingsRenames = 0;
}  // namespace

extern "C" int __wrap_renameat(int oldFolderFd, const char* oldName, int newFolderFd,
                               const char* newName) {
  const int result = __real_renameat(oldFolderFd, oldName, newFolderFd, newName);
  if (result == 0 && std::strcmp(newName, "nivra.ini") == 0) ++gSettingsRenames;
  return result;
}

namespace {

struct SaveCase {
  const char* name;
  std::function<void(CounterStore&)> operation;
};
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class OneSavePerOperation : public testing::TestWithParam<SaveCase> {};

// With a history kept and something counted, as at the pump: the row goes to the history by
// an append, and the counters reach nivra.ini in one save.
TEST_P(OneSavePerOperation, WritesTheSettingsFileOnce) {
  support::TempDir folder("counter_store_saves");
  const std::string settingsPath = folder / "nivra.ini";
  support::PutFile(settingsPath, "[History]\nfile=history.csv\n[Total]\ntrip=1000\n");
  CounterStore store(settingsPath, [](const std::string&) {});
  Settings settings;
  LiveData master;
  store.Load(settings, master);
  store.Attach(&master);
  store.SetSettings(settings);
  {
    lib::Locker lock(&mainLock);
    for (TripCounter* counter : {&master.tripCounter, &master.totalCounter, &master.tankCounter}) {
      AddCounter(*counter, {12.5, 1250, 0.25});
    }
  }
  gSettingsRenames = 0;
  GetParam().operation(store);
  EXPECT_EQ(gSettingsRenames, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OneSavePerOperation,
    testing::Values(
        SaveCase{"Refuel", [](CounterStore& s) { s.Clear(ClearedCounter::Tank, 1767589200); }},
        SaveCase{"TripReset", [](CounterStore& s) { s.Clear(ClearedCounter::Trip, 1767589200); }},
        SaveCase{"SecondPress",
                 [](CounterStore& s) {
                   s.Clear(ClearedCounter::Tank, 1767589200);
                   gSettingsRenames = 0;
                   s.Clear(ClearedCounter::Tank, 1767589260);
                 }},
        SaveCase{"LinkDown", [](CounterStore& s) { s.SaveNow(); }},
        SaveCase{"Periodic", [](CounterStore& s) { s.SavePeriodic(); }},
        SaveCase{"ExitReachedTwice",
                 [](CounterStore& s) {
                   s.SaveAtExit();
                   s.SaveAtExit();
                 }}),
    [](const testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

}  // namespace
