// The display refresh tick: status line, fresh figures, periodic counter save, gauge repaint.

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>

#include "src/Main_unit.h"
#include "ui_TNIVRA_MainForm.h"

uint32_t saveTickCount = 0;

namespace {

constexpr uint32_t kSaveAfterSeconds = 60;
constexpr uint32_t kLoadRetryTicks = 12;  // 3 s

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

// Besides fresh data, counters that changed without data (a command, the stored counters
// adopted late) are shown at once: with the engine off at the pump no data comes.
void TNIVRA_MainForm::Timer1Timer() {
  RetryLoadNowAndThen();
  const bool fresh = ShowLinkStatus();
  const bool changed = TakeCountersFromReader();
  if (fresh || changed) ShowFreshData();
  CountTowardsSave();
  ShowNewRefusal();  // also of a save another thread made
  ui->pbGauges->update();
}

void TNIVRA_MainForm::ShowNewRefusal() {
  if (const std::optional<std::string> refusal = store_->TakeRefusalToShow()) {
    ShowSaveError(*refusal);
  }
}

// A settings file that could not be read at start is tried again every few seconds.
void TNIVRA_MainForm::RetryLoadNowAndThen() {
  if (++ticksSinceLoadRetry_ < kLoadRetryTicks) return;
  ticksSinceLoadRetry_ = 0;
  if (store_->LoadPending()) store_->RetryLoad();
  TakeLateSettings();
}

// The settings of a file read late take effect as if read at start; the reader polls the port
// they name.
void TNIVRA_MainForm::TakeLateSettings() {
  const std::optional<Settings> settings = store_->TakeLateSettings();
  if (!settings) return;
  comPort = settings->comPort;
  UseSettings(*settings);
  FillSettingsEdits();
  store_->SetSettings(CurrentSettings());
  readThread->ChangePort(comPort, demoMode);
  SetUpFuelLogPage();
  ReloadFuelLog();
}

// The four stored counters from the reader's master copy, when the store changed them.
bool TNIVRA_MainForm::TakeCountersFromReader() {
  if (!store_->TakeCountersChanged()) return false;
  lib::Locker lock(&mainLock);
  const LiveData& master = readThread->liveData;
  liveData.tripCounter = master.tripCounter;
  liveData.totalCounter = master.totalCounter;
  liveData.trafficCounter = master.trafficCounter;
  liveData.tankCounter = master.tankCounter;
  return true;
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
  ShowLinkDownReason();
  return fresh;
}

// The text as the user reads it on stderr, and shown as plain text: a port name is the
// settings', and might look like markup.
void TNIVRA_MainForm::ShowLinkDownReason() {
  const std::string reason = readThread->LinkDownReason();
  const QString toolTip =
      reason.empty()
          ? QString()
          : Qt::convertFromPlainText(QString::fromStdString(reason), Qt::WhiteSpaceNormal);
  if (ui->lblStatus->toolTip() != toolTip) ui->lblStatus->setToolTip(toolTip);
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
      store_->SavePeriodic()) {
    saveTickCount = 0;
  }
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
