// The fuel log page's pictures for the README: writes a generated history of TANKS tanks and
// its companion file into a fresh folder, opens the window on it (Qt's offscreen platform
// unless QT_QPA_PLATFORM names another), and saves each view of the page as a PNG.
//
//   fuel_log_pictures TANKS OUTPUT_PREFIX
// writes OUTPUT_PREFIX-tanks.png, -totals.png, -chart.png, -calibration.png and -entry.png.
//
// The car: injectors of 141 cm³/min while the program is set to 160 until a calibration two
// thirds of the way, so the tanks before it were measured 13.5 % high; the pump's litres are
// what was burned, give or take a tenth of a litre; most fills are full, some partial, a few
// not entered. The 100-tank history holds one tank of 0.4 km at the pump.

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "src/Application.h"
#include "src/FuelLog.h"
#include "src/History.h"
#include "src/Main_unit.h"

namespace {

constexpr double kTrueInjVol = 141;
constexpr double kSetInjVol = 160;
constexpr int kCylinders = 6;
// The histories end about here (2026-12-15 09:00 UTC), so the pictures come out the same on
// every run.
constexpr std::time_t kAbout = 1797325200;

struct Generated {
  std::string history;
  std::string companion;
  double injVolAtTheEnd = kSetInjVol;
};

Generated Generate(int tanks) {
  std::mt19937 random(20261221);
  std::uniform_real_distribution<double> unit(0, 1);
  Generated out;
  out.history = std::string(kHistoryHeader);
  out.companion = std::string(kFuelHeader);
  const int calibratedAfter = tanks * 2 / 3;
  double injVol = kSetInjVol;
  double odometerKm = 48210;
  std::time_t time = kAbout - std::time_t(tanks) * 11 * 86400;
  for (int i = 0; i < tanks; ++i) {
    time += std::time_t((8 + 6 * unit(random)) * 86400);
    const bool tiny = tanks > 50 && i == tanks / 3;
    const double km = tiny ? 0.4 : 320 + 240 * unit(random);
    // Winter burns more: up to a litre per 100 km in January.
    std::tm local{};
    localtime_r(&time, &local);
    const double season = std::cos((local.tm_yday / 365.0) * 2 * 3.14159265358979);
    const double trueLitresPer100Km = tiny ? 77 : 7.6 + 0.5 * season + 0.6 * unit(random);
    const double burned = km * trueLitresPer100Km / 100;
    const double measured = burned * injVol / kTrueInjVol;
    const double hours = km / (45 + 30 * unit(random));
    const double price = 52 + 6.0 * i / tanks;
    TripCounter counter;
    counter.distanceKm = km;
    counter.injectorMs = measured * 60e6 / (injVol * kCylinders * 0.5);
    counter.hours = hours;
    const HistoryRow row = MakeHistoryRow(time, "tank", counter, injVol, kCylinders, price);
    out.history += HistoryRowText(row);
    odometerKm += km;
    out.companion += FuelRecordText(OdometerRecord{HistoryTimeText(row), HistoryKind::Tank,
                                                   odometerKm});
    const bool entered = tiny || unit(random) > 0.1;
    if (entered) {
      const bool full = tiny || unit(random) > 0.2;
      const double pumped = std::round((burned + 0.2 * (unit(random) - 0.5)) * 100) / 100;
      std::optional<double> paid;
      if (unit(random) > 0.3) paid = std::round(pumped * price * 100) / 100;
      out.companion += FuelRecordText(
          MakePumpRecord(HistoryTimeText(row), pumped, paid, full, time + 300));
    }
    if (i + 1 == calibratedAfter) {
      const double next = 141.2;
      out.companion += FuelRecordText(MakeCalibrationRecord(injVol, next, 3, time + 3600));
      injVol = next;
    }
  }
  out.injVolAtTheEnd = injVol;
  return out;
}

bool Save(QWidget& widget, const std::string& path) {
  const bool saved = widget.grab().save(QString::fromStdString(path), "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuel_log_pictures TANKS OUTPUT_PREFIX\n");
    return 2;
  }
  const int tanks = std::atoi(argv[1]);
  const std::string prefix = argv[2];
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  TApplication app(qtArgc, argv);

  char pattern[] = "/tmp/fuel_log_pictures.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path folder = pattern;
  const Generated generated = Generate(tanks);
  std::ofstream(folder / "history.csv", std::ios::binary) << generated.history;
  std::ofstream(CompanionPathFor((folder / "history.csv").string()), std::ios::binary)
      << generated.companion;
  std::ofstream(folder / "nivra.ini", std::ios::binary)
      << "[Main]\nCOM=" << (folder / "no-port").string() << "\ninj_vol="
      << generated.injVolAtTheEnd << "\ncyl=" << kCylinders
      << "\nliter_cost=58\n[History]\nfile=history.csv\n";

  bool saved = true;
  {
    TMainFormEnvironment environment;
    environment.settingsPath = (folder / "nivra.ini").string();
    environment.report = [](const std::string&) {};
    TNIVRA_MainForm form(nullptr, environment);
    auto* pages = form.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    QWidget* page = form.findChild<QWidget*>(QStringLiteral("TabSheetFuelLog"));
    if (!pages || !page) return 1;
    pages->setCurrentWidget(page);
    const auto show = [&](const char* button, const char* name) {
      form.findChild<QPushButton*>(QString::fromUtf8(button))->click();
      QApplication::processEvents();
      saved = Save(form, prefix + "-" + name + ".png") && saved;
    };
    show("fuelTanksButton", "tanks");
    show("fuelTotalsButton", "totals");
    show("fuelChartButton", "chart");
    show("fuelCalibrationButton", "calibration");
    form.Button2Click();  // the entry, offered after the refuel
    QApplication::processEvents();
    saved = Save(form, prefix + "-entry.png") && saved;
  }
  std::filesystem::remove_all(folder);
  return saved ? 0 : 1;
}
