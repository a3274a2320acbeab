#include "src/CounterStore.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/app_path.h"
#include "platform/ini_file.h"
#include "platform/printable_text.h"
#include "src/ReadThread.h"

namespace {

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// A refusal as the user reads it, on stderr and in a box.
std::string UnableToWrite(const std::string& path, const std::string& reason) {
  return "Unable to write to " + platform::Printable(path) + ": " + platform::Printable(reason);
}

std::string Rows(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " row" : " rows");
}

}  // namespace

CounterStore::CounterStore(std::string settingsPath,
                           std::function<void(const std::string& line)> report)
    : settingsPath_(std::move(settingsPath)), report_(std::move(report)) {}

CounterStore::~CounterStore() = default;

std::string CounterStore::PendingHistoryPath(const std::string& settingsPath) {
  return platform::FolderOf(settingsPath) + "/nivra-history.pending";
}

void CounterStore::Load(Settings& settings, LiveData& counters) {
  std::lock_guard<std::mutex> guard(mutex_);
  loaded_ = LoadSettingsFile(settingsPath_, settings, counters);
  settings_ = settings;
  loadPending_ = loaded_.error != 0;
  if (loadPending_) {
    report_("cannot read " + platform::Printable(settingsPath_) + " (" + Reason(loaded_.error) +
            "); counting from zero, to be added to the counters stored there once it can be read");
  }
  for (const std::string& notice : loaded_.notices) report_(notice);
  if (!loaded_.historyPath.empty()) OpenHistoryLocked(loaded_.historyPath);
  platform::KeepSaveReserve(settingsPath_);
}

void CounterStore::Attach(LiveData* master) {
  std::lock_guard<std::mutex> guard(mutex_);
  master_ = master;
}

void CounterStore::SetSettings(const Settings& settings) {
  std::lock_guard<std::mutex> guard(mutex_);
  settings_ = settings;
}

bool CounterStore::LoadPending() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return loadPending_;
}

bool CounterStore::RetryLoad() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!loadPending_ || final_ || !master_) return false;
  return AdoptLocked() == 0;
}

std::optional<Settings> CounterStore::TakeLateSettings() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::exchange(lateSettings_, std::nullopt);
}

bool CounterStore::TakeCountersChanged() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::exchange(countersChanged_, false);
}

std::optional<std::string> CounterStore::TakeRefusalToShow() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::exchange(refusalToShow_, std::nullopt);
}

bool CounterStore::SavePeriodic() { return SaveNow(); }

bool CounterStore::SaveNow() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (final_) return false;
  std::string reason;
  const bool saved = SaveLocked(false, reason);
  NoteRefusalLocked(!saved, reason);
  if (saved) WriteHistoryLocked();
  return saved;
}

// The row is the counter as the clear found it, copied in the same locked section, so no
// interval the reader adds falls between the row and the cleared counter. The counters are
// saved before the row is appended: should the power go between the two, a row is missing,
// rather than the old counter coming back and being recorded a second time.
void CounterStore::Clear(ClearedCounter counter, std::time_t now) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (final_ || !master_) return;
  TripCounter cleared;
  {
    lib::Locker lock(&mainLock);
    TripCounter& held =
        counter == ClearedCounter::Trip ? master_->tripCounter : master_->tankCounter;
    cleared = held;
    held = {};
  }
  (counter == ClearedCounter::Trip ? tripCleared_ : tankCleared_) = true;
  countersChanged_ = true;
  std::string reason;
  const bool saved = SaveLocked(false, reason);
  NoteRefusalLocked(!saved, reason);
  if (!history_) return;
  const HistoryRow row =
      MakeHistoryRow(now, counter == ClearedCounter::Trip ? "trip" : "tank", cleared,
                     settings_.injectorFlow, settings_.cylinders, settings_.literCost);
  WriteHistoryLocked(&row);
}

std::optional<std::string> CounterStore::ApplyInjectorFlow(double injVol) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (final_ || !master_) return UnableToWrite(settingsPath_, "the program is ending");
  if (loadPending_) {
    return UnableToWrite(settingsPath_, "it could not be read, so its other settings are unknown");
  }
  std::string reason;
  const bool saved = WriteSettingsFileLocked(
      [&](const LiveData& counters) {
        return SaveInjectorFlowAndCounterSections(settingsPath_, injVol, loaded_, counters);
      },
      reason);
  if (!saved) return UnableToWrite(settingsPath_, reason);
  settings_.injectorFlow = injVol;
  return std::nullopt;
}

std::optional<std::string> CounterStore::SaveAtExit() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (final_) return std::nullopt;
  final_ = true;
  std::string reason;
  const bool saved = SaveLocked(true, reason);
  if (history_ && history_->PendingRows() != 0) {
    const std::size_t rows = history_->PendingRows();
    if (const int error = history_->Write(); error != 0) {
      const std::string pending = PendingHistoryPath(settingsPath_);
      const int kept = history_->KeepPendingIn(pending);
      report_(UnableToWrite(history_->Path(), Reason(error)) +
              (kept == 0 ? "; " + Rows(rows) + (rows == 1 ? " waits" : " wait") + " in " +
                               platform::Printable(pending) + " for the next run"
                         : "; the history loses " + Rows(rows)));
    }
    NoteHistoryNoticeLocked();
  }
  master_ = nullptr;
  if (saved) return std::nullopt;
  const std::string refused = UnableToWrite(settingsPath_, reason);
  report_(refused + "; the settings and counters of this run are not saved");
  return refused;
}

// Every failure counts as a refused save: nothing may escape a save that another thread, or
// the exit path, runs.
bool CounterStore::SaveLocked(bool withMain, std::string& reason) {
  if (!master_) {
    reason = "no counters to save";
    return false;
  }
  if (loadPending_) {
    // ENOENT: a link to a file not there yet. Nothing stored to add; the save makes the file
    // where its folder exists, and the run's counters are then all there is.
    const int error = AdoptLocked();
    if (error != 0 && error != ENOENT) {
      reason = Reason(error) + " (reading it)";
      return false;
    }
  }
  return WriteSettingsFileLocked(
      [&](const LiveData& counters) {
        return withMain
                   ? SaveMainAndCounterSections(settingsPath_, settings_, loaded_, counters)
                   : SaveCounterSections(settingsPath_, counters);
      },
      reason);
}

// `write` saves the counters it is given; 0, or the errno of a folder flush that failed after.
bool CounterStore::WriteSettingsFileLocked(const std::function<int(const LiveData&)>& write,
                                           std::string& reason) {
  const LiveData counters = MasterCountersLocked();
  int flushError = 0;
  try {
    flushError = write(counters);
  } catch (const platform::IniWriteError& error) {
    reason = Reason(error.error());
    return false;
  } catch (const std::exception& error) {
    reason = error.what();
    return false;
  } catch (...) {
    reason = Reason(0);
    return false;
  }
  loadPending_ = false;
  if (flushError != 0 && !folderFlushFailing_) {
    report_(platform::Printable(settingsPath_) +
            " was saved, but its folder could not be flushed to disk (" +
            Reason(flushError) + "): a power cut now could bring back the save before");
  }
  folderFlushFailing_ = flushError != 0;
  return true;
}

int CounterStore::AdoptLocked() {
  if (!master_) return EAGAIN;
  Settings settings;
  LiveData stored;
  const LoadedSettingsFile loaded = LoadSettingsFile(settingsPath_, settings, stored);
  if (loaded.error != 0) return loaded.error;
  {
    lib::Locker lock(&mainLock);
    AddStoredCounters(*master_, stored, tripCleared_, tankCleared_);
  }
  loaded_ = loaded;
  loadPending_ = false;
  settings_ = settings;
  lateSettings_ = settings;
  countersChanged_ = true;
  if (!loaded_.historyPath.empty() && !history_) OpenHistoryLocked(loaded_.historyPath);
  report_(platform::Printable(settingsPath_) +
          " can be read now: its settings take effect, and this run's counters were added to "
          "those stored there");
  for (const std::string& notice : loaded_.notices) report_(notice);
  return 0;
}

LiveData CounterStore::MasterCountersLocked() const {
  LiveData counters;
  lib::Locker lock(&mainLock);
  counters.tripCounter = master_->tripCounter;
  counters.totalCounter = master_->totalCounter;
  counters.trafficCounter = master_->trafficCounter;
  counters.tankCounter = master_->tankCounter;
  return counters;
}

// Rows an earlier run could not write wait beside the settings file; they go first.
void CounterStore::OpenHistoryLocked(const std::string& path) {
  history_ = std::make_unique<HistoryFile>(path);
  const std::string pending = PendingHistoryPath(settingsPath_);
  if (const int error = history_->TakePendingFrom(pending); error != 0) {
    report_("cannot read " + platform::Printable(pending) + " (" + Reason(error) +
            "): the history rows waiting there stay for a later run");
  }
  WriteHistoryLocked();
}

// With `row`, appends it after the rows still waiting; without, writes the rows waiting.
void CounterStore::WriteHistoryLocked(const HistoryRow* row) {
  if (!history_ || (!row && history_->PendingRows() == 0)) return;
  const int error = row ? history_->Append(*row) : history_->Write();
  NoteHistoryNoticeLocked();
  if (error != 0 && !historyFailing_) refusalToShow_ = UnableToWrite(history_->Path(), Reason(error));
  historyFailing_ = error != 0;
}

// Once per run of refused saves, the box the window shows.
void CounterStore::NoteRefusalLocked(bool refused, const std::string& reason) {
  if (refused && !saveFailing_) refusalToShow_ = UnableToWrite(settingsPath_, reason);
  saveFailing_ = refused;
}

void CounterStore::NoteHistoryNoticeLocked() {
  if (!history_) return;
  // The history's paths are the user's: shown escaped (its own bytes already are).
  if (const std::optional<std::string> notice = history_->TakeNotice()) {
    report_(platform::Printable(*notice));
  }
}
