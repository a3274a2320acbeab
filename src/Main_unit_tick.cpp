// The display refresh tick: status line, fresh figures, periodic counter save, gauge repaint.

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "src/Main_unit.h"
#include "ui_TNIVRA_MainForm.h"

uint32_t saveTickCount = 0;

namespace {

constexpr uint32_t kSaveAfterSeconds = 60;

// Litres per hour, multiplied in this order: pulse in s, in min, pulses per minute of all
// cylinders (one per two revolutions), cm³, litres, per hour.
double HourlyConsumption(const EngineSample& sample, int32_t cylinders, double injectorFlow) {
  return sample.injMs * 0.001 * (1.0 / 60) * sample.rpm * cylinders * 0.5 * injectorFlow *
         0.001 * 60;
}

// Not clamped: negative once more fuel has been used since the refuel than the tank holds.
double RemainingRangeKm(const TripStats& tank, double tankVolume) {
  if (tank.litresPer100Km == 0) return 0;
  return (tankVolume - tank.fuelLitres) / tank.litresPer100Km * 100;
}

QString Number(double value, int digits, const char* suffix) {
  const std::string number = platform::FloatToStrF(value, platform::kDisplayPrecision, digits);
  return QString::fromStdString(number) + QString::fromUtf8(suffix);
}

// A label as wide as its text (the form's auto-sized labels): it follows its caption.
void SetAutoSizeCaption(QLabel& label, const QString& text) {
  label.setText(text);
  label.resize(label.sizeHint().width(), label.height());
}

}  // namespace

void TNIVRA_MainForm::Timer1Timer() {
  if (ShowLinkStatus()) ShowFreshData();
  CountTowardsSave();
  ui->pbGauges->update();
}

bool TNIVRA_MainForm::ShowLinkStatus() {
  const bool fresh = dataReady;
  QString text;
  if (fresh) {
    text = QStringLiteral("Данные получены");
    dataReady = false;
  } else if (linkStatus == kStatusGood) {
    text = QStringLiteral("Ожидаем данные...");
  } else {
    text = QStringLiteral("Ошибка ") + QString::number(linkStatus);
  }
  SetAutoSizeCaption(*ui->lblStatus, text);
  return fresh;
}

void TNIVRA_MainForm::ShowFreshData() {
  const EngineSample& sample = liveData.sample;
  const double litresPerHour = HourlyConsumption(sample, cylinders, injectorFlow);
  UpdateAllTripStats(stats, injectorFlow, cylinders, literCost);
  FillStatsTable(stats, *sg1Grid_);
  const double rangeKm = RemainingRangeKm(stats[kStatsTank], tankVolume);
  const double litresPer100Km = sample.speedKmh != 0 ? 100 * litresPerHour / sample.speedKmh : 0;
  ShowGaugeValues(litresPerHour, litresPer100Km);
  ShowPanels(litresPerHour, litresPer100Km, rangeKm);
  SetAutoSizeCaption(*ui->lblEngineLoad,
                     QStringLiteral("Нагрузка: ") + Number(sample.loadPct, 1, "%"));
  // A Latin B: the fuel level is the sender's voltage.
  SetAutoSizeCaption(*ui->lblFuelLevel,
                     QStringLiteral("Уровень топлива: ") + Number(sample.fuelLevel, 1, "B"));
}

// Standing, the consumption gauge shows litres per hour (in tenths, read through divisor 10).
void TNIVRA_MainForm::ShowGaugeValues(double litresPerHour, double litresPer100Km) {
  const EngineSample& sample = liveData.sample;
  gauges.gaugeRpm->value = sample.rpm;
  gauges.gaugeSpeed->value = sample.speedKmh;
  gauges.gaugeCoolant->value = double(sample.coolantC);
  gauges.gaugeBattery->value = sample.batteryV * 10;
  gauges.gaugeLoad->value = sample.loadPct;
  TRoundGauge& consumption = *gauges.gaugeConsumption;
  if (sample.speedKmh != 0) {
    consumption.value = litresPer100Km;
    consumption.caption = "л/100";
    consumption.divisor = 1;
  } else {
    consumption.value = litresPerHour * 10;
    consumption.caption = "л/ч";
    consumption.divisor = 10;
  }
}

void TNIVRA_MainForm::ShowPanels(double litresPerHour, double litresPer100Km, double rangeKm) {
  const EngineSample& sample = liveData.sample;
  const TripStats& trip = stats[kStatsTrip];
  ui->pnlInj->setText(Number(sample.injMs, 3, " мс"));
  ui->pnlInjHour->setText(Number(litresPerHour, 3, " л/ч"));
  ui->pnlSpeed->setText(Number(sample.speedKmh, 1, " км/ч"));
  ui->pnlCur->setText(Number(litresPer100Km, 1, " л/100"));
  ui->pnlRPM->setText(Number(sample.rpm, 1, " об/мин"));
  ui->pnlTrip->setText(Number(liveData.tripCounter.distanceKm, 1, " км"));
  ui->pnlVolFull->setText(Number(trip.fuelLitres, 3, " л"));
  ui->pnlFullComp->setText(Number(trip.litresPer100Km, 1, " л/100"));
  ui->pnlAvSpeed->setText(Number(trip.avgSpeedKmh, 1, " км/ч"));
  ui->pnlTime->setText(QString::fromStdString(FormatHours(liveData.tripCounter.hours)));
  ui->pnlPrevFullComp->setText(Number(rangeKm, 1, " км"));
}

// With the 250 ms interval, every 244th tick. The count is reset only by a save that landed,
// so a refused save is tried again on the next tick.
void TNIVRA_MainForm::CountTowardsSave() {
  ++saveTickCount;
  if (uint32_t(Timer1->interval()) * saveTickCount / 1000 > kSaveAfterSeconds &&
      TrySaveCounters()) {
    saveTickCount = 0;
  }
}

bool TNIVRA_MainForm::TrySaveCounters() {
  try {
    LiveData stored;
    SaveCounterSections(settingsPath_, CountersForSave(liveData, stored));
    if (!countersLoaded_) AdoptStoredCounters(stored);
  } catch (const platform::IniWriteError& error) {
    if (!saveFailing_) ShowSaveError(error.what());
    saveFailing_ = true;
    return false;
  }
  saveFailing_ = false;
  WriteWaitingHistory();
  return true;
}

// Rows a refused append left waiting go with the next counter save that lands.
void TNIVRA_MainForm::WriteWaitingHistory() {
  if (history_ && history_->PendingRows() != 0) NoteHistoryWrite(history_->Write());
}

// Once per run of refused appends, like the counter saves, in the same box.
void TNIVRA_MainForm::NoteHistoryWrite(int error) {
  if (error != 0 && !historyFailing_) ShowSaveError("Unable to write to " + history_->Path());
  historyFailing_ = error != 0;
}

// Once per run of refused saves, in a box that leaves the display running.
void TNIVRA_MainForm::ShowSaveError(const std::string& message) {
  if (!saveErrorBox_) {
    saveErrorBox_ = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(),
                                    QMessageBox::Ok, this);
    saveErrorBox_->setObjectName(QStringLiteral("saveErrorBox"));
    saveErrorBox_->setWindowModality(Qt::NonModal);
  }
  saveErrorBox_->setText(QString::fromStdString(message));
  saveErrorBox_->show();
}
