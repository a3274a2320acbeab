#include "src/CounterStore.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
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

std::string CounterStore::PendingFuelPath(const std::string& settingsPath) {
  return platform::FolderOf(settingsPath) + "/nivra-fuel.pending";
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
  if (saved) {
    WriteHistoryLocked();
    WriteFuelLocked();
  }
  return saved;
}

// The row is the counter as the clear found it, copied in the same locked section, so no
// interval the reader adds falls between the row and the cleared counter. The counters are
// saved before the row is appended: should the power go between the two, a row is missing,
// rather than the old counter coming back and being recorded a second time. The odometer
// record follows its row, in a file of its own, so neither holds the other back.
void CounterStore::Clear(ClearedCounter counter, std::time_t now) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (final_ || !master_) return;
  TripCounter cleared;
  double totalKm = 0;
  {
    lib::Locker lock(&mainLock);
    TripCounter& held =
        counter == ClearedCounter::Trip ? master_->tripCounter : master_->tankCounter;
    cleared = held;
    held = {};
    totalKm = master_->totalCounter.distanceKm;
  }
  (counter == ClearedCounter::Trip ? tripCleared_ : tankCleared_) = true;
  countersChanged_ = true;
  std::string reason;
  const bool saved = SaveLocked(false, reason);
  NoteRefusalLocked(!saved, reason);
  // A counter that counted nothing (a second press) makes no row.
  if (!history_ || (cleared.distanceKm == 0 && cleared.injectorMs == 0 && cleared.hours == 0)) {
    return;
  }
  const HistoryRow row =
      MakeHistoryRow(now, counter == ClearedCounter::Trip ? "trip" : "tank", cleared,
                     settings_.injectorFlow, settings_.cylinders, settings_.literCost);
  WriteHistoryLocked(&row);
  const std::string time = HistoryTimeText(row);
  if (row.kind == HistoryKind::Tank) lastTankTime_ = time;
  const FuelRecord odometer = OdometerRecord{time, row.kind, totalKm};
  WriteFuelLocked(&odometer);
}

bool CounterStore::KeepsHistory() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return history_ != nullptr;
}

std::optional<std::string> CounterStore::LastTankTime() const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!history_) return std::nullopt;
  if (lastTankTime_) return lastTankTime_;
  const FuelLogRead read = ::ReadFuelLog(history_->Path(), history_->PendingLines());
  if (read.log.tanks.empty()) return std::nullopt;
  return read.log.tanks.back().timeText;
}

int CounterStore::RecordPump(const PumpRecord& record) {
  std::lock_guard<std::mutex> guard(mutex_);
  const FuelRecord held = record;
  return WriteFuelLocked(&held);
}

int CounterStore::RecordCalibration(const CalibrationRecord& record) {
  std::lock_guard<std::mutex> guard(mutex_);
  const FuelRecord held = record;
  return WriteFuelLocked(&held);
}

FuelLogRead CounterStore::ReadFuelLog() const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!history_) return {};
  const std::vector<std::string> rows = history_->PendingLines();
  std::error_code status;
  if (rows.empty() && !std::filesystem::exists(history_->Path(), status) && !status) return {};
  return ::ReadFuelLog(history_->Path(), rows, fuel_->PendingLines());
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
  if (history_) {
    KeepPendingAtExitLocked(*fuel_, PendingFuelPath(settingsPath_));
    KeepPendingAtExitLocked(*history_, PendingHistoryPath(settingsPath_));
  }
  master_ = nullptr;
  if (saved) return std::nullopt;
  const std::string refused = UnableToWrite(settingsPath_, reason);
  report_(refused + "; the settings and counters of this run are not saved");
  return refused;
}

// Rows still refused at exit: written now, or else kept in `pendingPath` for the next run.
void CounterStore::KeepPendingAtExitLocked(HistoryFile& file, const std::string& pendingPath) {
  if (file.PendingRows() == 0) return;
  const std::size_t rows = file.PendingRows();
  if (const int error = file.Write(); error != 0) {
    const int kept = file.KeepPendingIn(pendingPath);
    report_(UnableToWrite(file.Path(), Reason(error)) +
            (kept == 0 ? "; " + Rows(rows) + (rows == 1 ? " waits" : " wait") + " in " +
                             platform::Printable(pendingPath) + " for the next run"
                       : "; the history loses " + Rows(rows)));
  }
  NoteHistoryNoticeLocked();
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

// Rows an earlier run could not write wait beside the settings file; they go first. So do
// the companion file's records.
void CounterStore::OpenHistoryLocked(const std::string& path) {
  history_ = std::make_unique<HistoryFile>(path);
  fuel_ = std::make_unique<HistoryFile>(CompanionPathFor(path), FuelFileFormat());
  for (auto [file, pending] : {std::pair{history_.get(), PendingHistoryPath(settingsPath_)},
                               std::pair{fuel_.get(), PendingFuelPath(settingsPath_)}}) {
    if (const int error = file->TakePendingFrom(pending); error != 0) {
      report_("cannot read " + platform::Printable(pending) + " (" + Reason(error) +
              "): the history rows waiting there stay for a later run");
    }
  }
  WriteHistoryLocked();
  WriteFuelLocked();
}

// With `row`, appends it after the rows still waiting; without, writes the rows waiting.
void CounterStore::WriteHistoryLocked(const HistoryRow* row) {
  if (!history_ || (!row && history_->PendingRows() == 0)) return;
  const int error = row ? history_->Append(*row) : history_->Write();
  NoteHistoryNoticeLocked();
  if (error != 0 && !historyFailing_) refusalToShow_ = UnableToWrite(history_->Path(), Reason(error));
  historyFailing_ = error != 0;
}

// With `record`, appends it after the records still waiting; without, writes those waiting.
// 0, or the system's reason.
int CounterStore::WriteFuelLocked(const FuelRecord* record) {
  if (!fuel_) return EINVAL;
  if (!record && fuel_->PendingRows() == 0) return 0;
  std::string line;
  if (record) {
    // A record that would not read back (no litres, a figure that is no number) is refused
    // before it reaches the file.
    line = FuelRecordText(*record);
    FuelRecord readBack;
    if (ParseFuelRecord(std::string_view(line).substr(0, line.size() - 1), readBack)) {
      return EINVAL;
    }
  }
  const int error = record ? fuel_->AppendLine(std::move(line)) : fuel_->Write();
  NoteHistoryNoticeLocked();
  if (error != 0 && !fuelFailing_ && !refusalToShow_) {
    refusalToShow_ = UnableToWrite(fuel_->Path(), Reason(error));
  }
  fuelFailing_ = error != 0;
  return error;
}

// Once per run of refused saves, the box the window shows.
void CounterStore::NoteRefusalLocked(bool refused, const std::string& reason) {
  if (refused && !saveFailing_) refusalToShow_ = UnableToWrite(settingsPath_, reason);
  saveFailing_ = refused;
}

void CounterStore::NoteHistoryNoticeLocked() {
  // The history's paths are the user's: shown escaped (its own bytes already are).
  for (HistoryFile* file : {history_.get(), fuel_.get()}) {
    if (!file) continue;
    if (const std::optional<std::string> notice = file->TakeNotice()) {
      report_(platform::Printable(*notice));
    }
  }
}
