// The fuel log's side of the window: its page, the pump's figures after a refuel, and a
// calibration applied to the setting in force. Without [History] file none of it exists.

#include <QTabWidget>

#include <cerrno>
#include <cmath>
#include <ctime>

#include "platform/number_format.h"
#include "src/FuelLog.h"
#include "src/FuelLogPage_qt.h"
#include "src/Main_unit.h"
#include "ui_TNIVRA_MainForm.h"

// The last tab. A companion record the file refuses stays queued in the store and is shown in
// the save-error box: the entry closes all the same, and the page shows the record. One the
// store will not take at all (a figure it could not read back) keeps the entry open.
void TNIVRA_MainForm::SetUpFuelLogPage() {
  if (fuelLogPage_ || !store_->KeepsHistory()) return;
  fuelLogPage_ = new FuelLogPage(ui->PageControl1);
  ui->PageControl1->addTab(fuelLogPage_, QStringLiteral("Журнал"));
  fuelLogPage_->onPumpEntered = [this](const PumpEntry& entry) -> std::optional<std::string> {
    const int refused = store_->RecordPump(MakePumpRecord(
        entry.tankTime, entry.pumpedLitres, entry.paid, entry.full, std::time(nullptr)));
    if (refused == EINVAL) return std::string("Эти числа не сохранить: проверьте их.");
    ShowNewRefusal();
    ReloadFuelLog();
    return std::nullopt;
  };
  fuelLogPage_->onEntryClosed = [this] { ShowFuelLogTab(); };
  fuelLogPage_->onApply = [this](const CalibrationSuggestion& s) -> std::optional<std::string> {
    std::string refusal;
    if (!ApplyCalibration(s.suggestedInjVol, refusal, s.tanks)) return refusal;
    return std::nullopt;
  };
  ReloadFuelLog();
}

void TNIVRA_MainForm::ReloadFuelLog() {
  if (fuelLogPage_) fuelLogPage_->ShowLog(store_->ReadFuelLog(), injectorFlow);
}

// After the refuel's clear and save: the page offers the entry for the latest tank row (also
// the one before, when this press found an empty counter and wrote none), and its tab says so
// until the figures are entered or skipped. The page in front stays: the driver sees the
// cleared counter, and picks the tab to type.
void TNIVRA_MainForm::OfferPumpEntry() {
  if (!fuelLogPage_) return;
  ReloadFuelLog();
  const std::optional<std::string> tankTime = store_->LastTankTime();
  if (!tankTime) return;
  fuelLogPage_->OfferPumpEntry(*tankTime);
  ShowFuelLogTab();
}

void TNIVRA_MainForm::ShowFuelLogTab() {
  const int tab = ui->PageControl1->indexOf(fuelLogPage_);
  ui->PageControl1->setTabText(tab, fuelLogPage_->EntryOffered() ? QStringLiteral("Журнал •")
                                                                 : QStringLiteral("Журнал"));
}

bool TNIVRA_MainForm::ApplyCalibration(double newInjVol, std::string& refusal,
                                       std::int32_t tanks) {
  if (!std::isfinite(newInjVol) || newInjVol <= 0) {
    refusal = "inj_vol " + platform::FloatToIniText(newInjVol) + " is no positive number";
    return false;
  }
  const double oldInjVol = injectorFlow;
  const double factor = newInjVol / oldInjVol;
  if (!(factor >= kMinCalibrationFactor && factor <= kMaxCalibrationFactor)) {
    refusal = "inj_vol " + platform::FloatToIniText(newInjVol) + " is " +
              platform::FloatToStrF(factor, 15, 3, ".") + " times the current " +
              platform::FloatToIniText(oldInjVol) + ", outside " +
              platform::FloatToIniText(kMinCalibrationFactor) + " to " +
              platform::FloatToIniText(kMaxCalibrationFactor);
    return false;
  }
  if (const std::optional<std::string> refused = store_->ApplyInjectorFlow(newInjVol)) {
    refusal = *refused;
    return false;
  }
  injectorFlow = newInjVol;
  FillSettingsEdits();  // its change handler hands the settings to the store
  // A record the companion file refuses waits in the store for the next save, and is shown.
  if (store_->KeepsHistory()) {
    store_->RecordCalibration(
        MakeCalibrationRecord(oldInjVol, newInjVol, tanks, std::time(nullptr)));
    ShowNewRefusal();
  }
  ReloadFuelLog();
  return true;
}
