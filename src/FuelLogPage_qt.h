#pragma once
// The window's fuel log page ("Журнал"), present only when a history is kept. Its views, one
// at a time behind a column of finger-sized buttons: the tanks, newest first (date, km, litres
// measured and corrected by later calibrations, litres pumped, l/100 km, cost paid or, marked
// "≈", estimated at the price of its time); totals per month and per year with the cost per
// 100 km; the trend chart; the suggested calibration with its "Применить". After a refuel it
// offers the pump's figures with an on-screen keypad, in front of its views until they are
// entered or skipped; then it goes back to the view it showed. It only shows and asks: what is
// stored, and when, is the window's (the callbacks). Texts are Russian, numbers in the
// locale's decimal separator.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "src/FuelLog.h"

class FuelChartView;
class NumericKeypad;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

// What the driver entered for a tank.
struct PumpEntry {
  std::string tankTime;  // the tank row's time text
  double pumpedLitres = 0;
  std::optional<double> paid;
  bool full = false;
};

class FuelLogPage : public QWidget {
 public:
  explicit FuelLogPage(QWidget* parent);

  // Shows the log (and what could not be read of it), the suggestion against the inj_vol in
  // force, and keeps the view the driver is on.
  void ShowLog(const FuelLogRead& read, double currentInjVol);
  // Offers the pump's figures for the tank row at `tankTime`, in front of the other views.
  void OfferPumpEntry(const std::string& tankTime);
  bool EntryOffered() const;

  // The entry, to be stored: empty when it was, else the reason, shown on the entry (whose
  // fields keep what was typed).
  std::function<std::optional<std::string>(const PumpEntry& entry)> onPumpEntered;
  // The entry was entered or skipped.
  std::function<void()> onEntryClosed;
  // "Применить": empty when applied, else the reason, shown beside the button.
  std::function<std::optional<std::string>(const CalibrationSuggestion& suggestion)> onApply;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum View { kTanksView, kTotalsView, kChartView, kCalibrationView, kEntryView };

  QWidget* MakeTanksView();
  QWidget* MakeTotalsView();
  QWidget* MakeCalibrationView();
  QWidget* MakeEntryView();
  void ShowView(int view);
  void ShowTanks(const FuelLog& log);
  void ShowTotals(const FuelLog& log);
  void ShowSuggestion(const FuelLog& log, double currentInjVol);
  void EnterPumpFigures();
  void CloseEntry();
  void ApplySuggestion();

  QPushButton* viewButtons_[4] = {};
  QStackedWidget* views_ = nullptr;
  QTableWidget* tanks_ = nullptr;
  QLabel* overall_ = nullptr;
  QLabel* notices_ = nullptr;
  QTableWidget* totals_ = nullptr;
  FuelChartView* chart_ = nullptr;
  QLabel* suggestion_ = nullptr;
  QPushButton* apply_ = nullptr;
  QLabel* applyStatus_ = nullptr;
  QLabel* calibrations_ = nullptr;
  QLabel* entryTank_ = nullptr;
  QLineEdit* pumped_ = nullptr;
  QLineEdit* paid_ = nullptr;
  QPushButton* full_ = nullptr;
  QLabel* entryStatus_ = nullptr;
  NumericKeypad* keypad_ = nullptr;

  FuelLog log_;
  std::optional<CalibrationSuggestion> suggested_;
  std::string entryTankTime_;
  int viewBeforeEntry_ = kTanksView;
};
