/*
 * Builds a stack of five pages and refills it when ShowLog hands over a fuel log. The constructor
 * makes the widgets; the Show methods then change their contents, and the copy of the log kept by
 * ShowLog lets OfferPumpEntry find a tank later by its time text. Four pages have a button of
 * their own, while the pump entry comes up through OfferPumpEntry and CloseEntry returns to the
 * page shown before it. Typed figures and an accepted suggestion go out through callbacks, where
 * an empty result means success and a text is the refusal to display.
 */
#include "src/FuelLogPage_qt.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <algorithm>

#include "platform/number_format.h"
#include "src/FuelChart.h"
#include "src/FuelChartView_qt.h"
#include "src/NumericKeypad_qt.h"

namespace {

constexpr int kViewButtonWidthPx = 130;
constexpr int kRowHeightPx = 30;
constexpr int kKeypadWidthPx = 340;

// What the window's style sheet leaves to the platform: the tables' headings and scroll bars,
// wide enough for a finger, in the window's dark grey; the chosen view's button pressed in.
// The tables are a little smaller than the window's font, so that seven columns fit.
const char* const kPageStyle =
    "QHeaderView::section { background-color: #404040; color: yellow; border: none;"
    " border-right: 1px solid #808080; border-bottom: 1px solid #808080; padding: 0px 4px; }"
    "QTableWidget, QHeaderView::section { font-size: 19px; }"
    "QScrollBar:vertical { width: 28px; background: black; }"
    "QScrollBar::handle:vertical { background: #404040; border: 2px outset #a0a0a0;"
    " min-height: 40px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QPushButton:checked { border-style: inset; background-color: #606060; }"
    "QPushButton:disabled { color: #808080; }"
    "QLineEdit { border: 2px inset #a0a0a0; padding: 2px 6px; }"
    "QLineEdit:focus { border-color: yellow; }";

// Fifteen significant digits are about all a double holds, so for values of ordinary size the
// number of decimals alone decides the rounding.
QString Decimal(double value, int digits) {
  return QString::fromStdString(platform::FloatToStrF(value, 15, digits));
}

// A setting to three decimals without trailing zeros ("160", "141,125", "2820,213").
QString SettingDecimal(double value) {
  // Three decimals are written first and the surplus trimmed after: with a comma as separator, 160
  // starts as "160,000", shrinks to "160," and ends as "160".
  QString text = Decimal(value, 3);
  const QString separator = QString::fromStdString(platform::DecimalSeparator());
  // Without a separator the trailing zeros belong to the whole number, and trimming them would
  // turn "160" into "16".
  if (!text.contains(separator)) return text;
  while (text.endsWith('0')) text.chop(1);
  // The separator goes only when no decimals are left behind it; its own size is chopped because
  // the platform gives it as a string, not a single character.
  if (text.endsWith(separator)) text.chop(separator.size());
  return text;
}

// A missing value is shown as a dash, so it can't be mistaken for a calculated zero.
QString OptionalDecimal(const std::optional<double>& value, int digits) {
  return value ? Decimal(*value, digits) : QStringLiteral("—");
}

// Picks the Russian noun form by the last digits: 1 and 21 take `one`, 2 to 4 and 22 take `few`,
// 0, 5 and 11 take `many`.
QString Count(int count, const char* one, const char* few, const char* many) {
  const int lastTwo = count % 100;
  const int last = count % 10;
  // 11 to 14 must be tested before the last digit: 12 ends in 2 and would otherwise take `few`,
  // while 22 rightly does. 111 has 11 as its last two digits and takes `many`.
  const char* word = (lastTwo >= 11 && lastTwo <= 14) ? many
                     : last == 1                      ? one
                     : (last >= 2 && last <= 4)       ? few
                                                      : many;
  return QString::number(count) + " " + QString::fromUtf8(word);
}

QString Tanks(int count) { return Count(count, "заправка", "заправки", "заправок"); }

// The table starts without rows and gets one column for each heading; whoever fills it sets the
// row count first. The parent owns it.
QTableWidget* MakeTable(QWidget* parent, const QString& name, const QStringList& headings) {
  auto* table = new QTableWidget(0, int(headings.size()), parent);
  table->setObjectName(name);
  table->setHorizontalHeaderLabels(headings);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setDefaultSectionSize(kRowHeightPx);
  // The page's width shared out, the first column (the dates) as wide as its texts.
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Has to follow the call without an index, which sets the mode of every column and would undo
  // this one.
  table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setFocusPolicy(Qt::NoFocus);
  table->setShowGrid(false);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return table;
}

// The table takes ownership of the new item and deletes the one it replaces, so refilling a row
// leaks nothing. The row must already exist through setRowCount.
void SetCell(QTableWidget& table, int row, int column, const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                     : Qt::AlignRight | Qt::AlignVCenter);
  table.setItem(row, column, item);
}

QString PeriodText(const FuelTotals& totals) {
  // Month 0 marks a total for a whole year.
  if (totals.month == 0) return QString::number(totals.year);
  // Both parts are padded with zeros to a fixed width: year 2024 and month 3 give "2024-03".
  return QStringLiteral("%1-%2").arg(totals.year, 4, 10, QLatin1Char('0'))
      .arg(totals.month, 2, 10, QLatin1Char('0'));
}

// The column numbers follow the headings given in MakeTotalsView; a column moved in one place must
// be moved in the other.
void SetTotalsRow(QTableWidget& table, int row, const QString& period, const FuelTotals& totals) {
  SetCell(table, row, 0, period);
  SetCell(table, row, 1, QString::number(totals.tanks));
  SetCell(table, row, 2, Decimal(totals.distanceKm, 1));
  SetCell(table, row, 3, Decimal(totals.litres, 2));
  SetCell(table, row, 4, OptionalDecimal(totals.litresPer100Km, 2));
  SetCell(table, row, 5, Decimal(totals.cost, 2));
  SetCell(table, row, 6, OptionalDecimal(totals.costPer100Km, 2));
}

// The tank's date and time as the driver reads it.
QString TankTime(const FuelTank& tank) {
  return QString::fromStdString(DisplayTimeText(tank.row.time, tank.row.utcOffsetMinutes));
}

}  // namespace

FuelLogPage::FuelLogPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TabSheetFuelLog"));
  setStyleSheet(QString::fromUtf8(kPageStyle));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 0);
  auto* buttons = new QVBoxLayout();
  buttons->setSpacing(6);
  static constexpr const char* kViewNames[4] = {"Заправки", "Итоги", "График", "Калибровка"};
  static constexpr const char* kViewObjects[4] = {"fuelTanksButton", "fuelTotalsButton",
                                                  "fuelChartButton", "fuelCalibrationButton"};
  // The loop index is also the view's number, so the names must stand in the order of the View
  // enum. kEntryView, the fifth value, gets no button.
  for (int view = 0; view < 4; ++view) {
    auto* button = new QPushButton(QString::fromUtf8(kViewNames[view]), this);
    button->setObjectName(QString::fromUtf8(kViewObjects[view]));
    button->setCheckable(true);
    // Without focus, a press on a view button doesn't take the keyboard from a field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(kViewButtonWidthPx);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // A checkable button toggles before it emits clicked, so pressing the button of the page
    // already shown would leave it released; ShowView sets the check marks again.
    connect(button, &QPushButton::clicked, this, [this, view] { ShowView(view); });
    buttons->addWidget(button);
    viewButtons_[view] = button;
  }
  row->addLayout(buttons);
  views_ = new QStackedWidget(this);
  // The stack numbers its pages in the order they are added, which therefore has to match the View
  // enum: tanks 0, totals 1, chart 2, calibration 3, entry 4. It also becomes the parent of each
  // page.
  views_->addWidget(MakeTanksView());
  views_->addWidget(MakeTotalsView());
  chart_ = new FuelChartView(views_);
  views_->addWidget(chart_);
  views_->addWidget(MakeCalibrationView());
  views_->addWidget(MakeEntryView());
  row->addWidget(views_, 1);
  // Comes last because ShowView touches the stack and all four buttons.
  ShowView(kTanksView);
}

QWidget* FuelLogPage::MakeTanksView() {
  auto* view = new QWidget(this);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  // ShowTanks fills these columns by number, so the order of the headings is fixed by it.
  tanks_ = MakeTable(view, QStringLiteral("fuelTanks"),
                     {QStringLiteral("Дата"), QStringLiteral("Путь, км"),
                      QStringLiteral("Расход, л"), QStringLiteral("Залито, л"),
                      QStringLiteral("л/100 км"), QStringLiteral("Стоимость")});
  column->addWidget(tanks_, 1);
  overall_ = new QLabel(view);
  overall_->setObjectName(QStringLiteral("fuelOverall"));
  column->addWidget(overall_);
  notices_ = new QLabel(view);
  notices_->setObjectName(QStringLiteral("fuelNotices"));
  notices_->setWordWrap(true);
  notices_->setStyleSheet(QStringLiteral("font-size: 15px;"));
  // A hidden label takes no room in the layout, which leaves the height to the table until ShowLog
  // has something to report.
  notices_->hide();
  column->addWidget(notices_);
  return view;
}

// The table itself is the page here, with no surrounding widget, since nothing else is shown
// beside it.
QWidget* FuelLogPage::MakeTotalsView() {
  totals_ = MakeTable(this, QStringLiteral("fuelTotals"),
                      {QStringLiteral("Период"), QStringLiteral("Заправок"),
                       QStringLiteral("Путь, км"), QStringLiteral("Литры"),
                       QStringLiteral("л/100 км"), QStringLiteral("Стоимость"),
                       QStringLiteral("На 100 км")});
  return totals_;
}

QWidget* FuelLogPage::MakeCalibrationView() {
  auto* view = new QWidget(this);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(8, 0, 8, 0);
  suggestion_ = new QLabel(view);
  suggestion_->setObjectName(QStringLiteral("fuelSuggestion"));
  suggestion_->setWordWrap(true);
  column->addWidget(suggestion_);
  auto* buttonRow = new QHBoxLayout();
  apply_ = new QPushButton(QStringLiteral("Применить"), view);
  apply_->setObjectName(QStringLiteral("fuelApply"));
  apply_->setFixedSize(201, 49);  // as the bottom bar's command buttons
  // The button may be pressed before the first ShowLog; ApplySuggestion then finds no stored
  // suggestion and does nothing.
  connect(apply_, &QPushButton::clicked, this, [this] { ApplySuggestion(); });
  buttonRow->addWidget(apply_);
  applyStatus_ = new QLabel(view);
  applyStatus_->setObjectName(QStringLiteral("fuelApplyStatus"));
  applyStatus_->setWordWrap(true);
  buttonRow->addWidget(applyStatus_, 1);
  column->addLayout(buttonRow);
  calibrations_ = new QLabel(view);
  calibrations_->setObjectName(QStringLiteral("fuelCalibrations"));
  calibrations_->setWordWrap(true);
  calibrations_->setStyleSheet(QStringLiteral("font-size: 17px;"));
  column->addWidget(calibrations_);
  // Takes up the spare height, so that the texts and the button stay together at the top.
  column->addStretch(1);
  return view;
}

QWidget* FuelLogPage::MakeEntryView() {
  auto* view = new QWidget(this);
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(4, 0, 4, 4);
  auto* fields = new QGridLayout();
  fields->setVerticalSpacing(6);
  entryTank_ = new QLabel(view);
  entryTank_->setObjectName(QStringLiteral("fuelEntryTank"));
  entryTank_->setWordWrap(true);
  // Spans both grid columns, as the tank's description is longer than a field's caption.
  fields->addWidget(entryTank_, 0, 0, 1, 2);
  fields->addWidget(new QLabel(QStringLiteral("Залито, л"), view), 1, 0);
  pumped_ = new QLineEdit(view);
  pumped_->setObjectName(QStringLiteral("fuelPumpedEdit"));
  pumped_->setMinimumHeight(44);
  fields->addWidget(pumped_, 1, 1);
  fields->addWidget(new QLabel(QStringLiteral("Оплачено"), view), 2, 0);
  paid_ = new QLineEdit(view);
  paid_->setObjectName(QStringLiteral("fuelPaidEdit"));
  paid_->setMinimumHeight(44);
  paid_->setPlaceholderText(QStringLiteral("необязательно"));
  fields->addWidget(paid_, 2, 1);
  full_ = new QPushButton(QStringLiteral("Полный бак"), view);
  full_->setObjectName(QStringLiteral("fuelFullButton"));
  full_->setCheckable(true);
  full_->setFocusPolicy(Qt::NoFocus);
  full_->setMinimumHeight(44);
  fields->addWidget(full_, 3, 0, 1, 2);
  entryStatus_ = new QLabel(view);
  entryStatus_->setObjectName(QStringLiteral("fuelEntryStatus"));
  entryStatus_->setWordWrap(true);
  entryStatus_->setStyleSheet(QStringLiteral("font-size: 17px;"));
  fields->addWidget(entryStatus_, 4, 0, 1, 2);
  // Row 5 holds nothing and takes the spare height, which keeps the fields above it together.
  fields->setRowStretch(5, 1);
  row->addLayout(fields, 1);
  // The keypad gets the same separator that Decimal writes, so typed and displayed numbers look
  // alike.
  keypad_ = new NumericKeypad(QString::fromStdString(platform::DecimalSeparator()), view);
  keypad_->setFixedWidth(kKeypadWidthPx);
  // Enter checks the fields and may leave the entry open, while Skip closes it at once and hands
  // nothing over.
  keypad_->onEnter = [this] { EnterPumpFigures(); };
  keypad_->onSkip = [this] { CloseEntry(); };
  row->addWidget(keypad_);
  // The filter is installed after the keypad exists, because eventFilter uses keypad_ without
  // checking it.
  for (QLineEdit* field : {pumped_, paid_}) field->installEventFilter(this);
  return view;
}

// A field touched (or tabbed into) is the one the keypad types into; a touch counts also
// where the window manager gives the window no keyboard focus.
bool FuelLogPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
    if (watched == pumped_) keypad_->SetTarget(pumped_);
    if (watched == paid_) keypad_->SetTarget(paid_);
  }
  // The base class doesn't consume the event, so the field still receives it and handles its focus
  // and cursor as usual.
  return QWidget::eventFilter(watched, event);
}

void FuelLogPage::ShowView(int view) {
  views_->setCurrentIndex(view);
  // kEntryView matches none of the four indices, so all the buttons are released while the entry
  // is in front.
  for (int i = 0; i < 4; ++i) viewButtons_[i]->setChecked(i == view);
}

bool FuelLogPage::EntryOffered() const { return views_->currentIndex() == kEntryView; }

// Refreshes every page that depends on the log but never switches pages, so an open pump entry and
// its typed text survive a refresh.
void FuelLogPage::ShowLog(const FuelLogRead& read, double currentInjVol) {
  // A copy is kept because OfferPumpEntry searches the log after this call has returned.
  log_ = read.log;
  ShowTanks(log_);
  ShowTotals(log_);
  chart_->SetChart(MakeFuelChart(log_, RollingAverage(log_)));
  ShowSuggestion(log_, currentInjVol);
  QStringList notices;
  // The history error goes before the other notices; they all share one label, one to a line.
  if (read.historyError) {
    notices << QStringLiteral("История не читается (строка %1): %2")
                   .arg(read.historyError->line)
                   .arg(QString::fromStdString(read.historyError->message));
  }
  for (const std::string& notice : read.notices) notices << QString::fromStdString(notice);
  notices_->setText(notices.join('\n'));
  // Also hides the label again when an earlier log had notices and this one has none.
  notices_->setVisible(!notices.isEmpty());
}

void FuelLogPage::ShowTanks(const FuelLog& log) {
  // Shrinking the count deletes the surplus rows of an earlier, longer log; the loop below
  // replaces the cells of the rest.
  tanks_->setRowCount(int(log.tanks.size()));
  int row = 0;
  // The log holds its tanks oldest first, so walking it backwards puts the newest in row 0.
  for (auto tank = log.tanks.rbegin(); tank != log.tanks.rend(); ++tank, ++row) {
    SetCell(*tanks_, row, 0, TankTime(*tank));
    SetCell(*tanks_, row, 1, Decimal(tank->row.distanceKm, 1));
    SetCell(*tanks_, row, 2, Decimal(tank->correctedLitres, 2));
    SetCell(*tanks_, row, 3, OptionalDecimal(tank->pumpedLitres, 2));
    if (tank->pumpedLitres) {
      // SetCell has just made this item, so item() can't return null. As each refill makes new
      // items, no tooltip is left over from an earlier tank.
      tanks_->item(row, 3)->setToolTip(tank->full ? QStringLiteral("полный бак")
                                                  : QStringLiteral("не полный бак"));
    }
    SetCell(*tanks_, row, 4, OptionalDecimal(tank->litresPer100Km, 2));
    SetCell(*tanks_, row, 5, (tank->costPaid ? QString() : QStringLiteral("≈")) +
                                 Decimal(tank->cost, 2));
  }
  const FuelTotals overall = OverallTotals(log);
  // All the values go into one arg() call, which replaces the places in a single pass, so a
  // percent sign within a value could not be taken for a place.
  overall_->setText(
      QStringLiteral("Всего: %1, %2 км, %3 л, %4 л/100 км, %5 на 100 км")
          .arg(Tanks(overall.tanks), Decimal(overall.distanceKm, 1), Decimal(overall.litres, 1),
               OptionalDecimal(overall.litresPer100Km, 2),
               OptionalDecimal(overall.costPer100Km, 2)));
}

// Newest first: the months, then the years, then all.
void FuelLogPage::ShowTotals(const FuelLog& log) {
  const std::vector<FuelTotals> months = MonthlyTotals(log);
  const std::vector<FuelTotals> years = YearlyTotals(log);
  // One row more for the grand total: 14 months and 2 years make 17 rows. Without months or years
  // the total stands alone.
  totals_->setRowCount(int(months.size() + years.size()) + 1);
  int row = 0;
  for (auto month = months.rbegin(); month != months.rend(); ++month) {
    SetTotalsRow(*totals_, row++, PeriodText(*month), *month);
  }
  for (auto year = years.rbegin(); year != years.rend(); ++year) {
    SetTotalsRow(*totals_, row++, PeriodText(*year), *year);
  }
  SetTotalsRow(*totals_, row, QStringLiteral("Всего"), OverallTotals(log));
}

void FuelLogPage::ShowSuggestion(const FuelLog& log, double currentInjVol) {
  // The result holds either a reason why there is no suggestion or the suggestion itself, and the
  // two branches below rely on there being just these two.
  const auto suggested = SuggestCalibration(log, currentInjVol);
  // Cleared first, so that a suggestion worked out from an earlier log can't be applied after this
  // one has given none.
  suggested_.reset();
  applyStatus_->clear();
  if (const auto* none = std::get_if<NoSuggestion>(&suggested)) {
    switch (*none) {
      case NoSuggestion::NoSpan:
        suggestion_->setText(QStringLiteral(
            "Предложения нет: нужны две заправки «Полный бак» подряд с введёнными литрами "
            "(и все заправки между ними)."));
        break;
      case NoSuggestion::BadInjVol:
        suggestion_->setText(QStringLiteral(
            "Предложения нет: расход форсунки в настройках не положительное число."));
        break;
      case NoSuggestion::NotFinite:
        suggestion_->setText(QStringLiteral("Предложения нет: расчёт не дал числа."));
        break;
    }
    apply_->setEnabled(false);
  } else {
    const CalibrationSuggestion& s = std::get<CalibrationSuggestion>(suggested);
    QString text =
        QStringLiteral("Расход форсунки: %1 см³/мин вместо %2 (×%3). Заправок: %4, "
                       "залито %5 л, измерено %6 л.")
            .arg(Decimal(s.suggestedInjVol, 1), SettingDecimal(s.currentInjVol),
                 Decimal(s.factor, 3), QString::number(s.tanks), Decimal(s.pumpedLitres, 2),
                 Decimal(s.correctedLitres, 2));
    // A factor outside the bounds is still shown, with a warning, but the button is disabled and
    // suggested_ stays empty, so it can't be applied.
    if (!s.withinBounds) {
      text += QStringLiteral(" Множитель вне %1–%2: проверьте введённые литры.")
                  .arg(Decimal(kMinCalibrationFactor, 1), Decimal(kMaxCalibrationFactor, 0));
    }
    suggestion_->setText(text);
    apply_->setEnabled(s.withinBounds);
    if (s.withinBounds) suggested_ = s;
  }
  QStringList applied;
  // At most the last three calibrations are listed: of five, indices 2 to 4; of two, both. As
  // `shown` never exceeds the size, the unsigned subtraction below can't wrap around.
  const std::size_t shown = std::min<std::size_t>(log.calibrations.size(), 3);
  for (std::size_t i = log.calibrations.size() - shown; i < log.calibrations.size(); ++i) {
    const CalibrationRecord& c = log.calibrations[i];
    // A record with no tanks behind it is labelled as a change made by hand instead of with a
    // count.
    applied << QStringLiteral("%1: %2 → %3 (%4)")
                   .arg(QString::fromStdString(DisplayTimeText(c.time, c.utcOffsetMinutes)),
                        Decimal(c.oldInjVol, 1), Decimal(c.newInjVol, 1),
                        c.tanks > 0 ? Tanks(c.tanks) : QStringLiteral("вручную"));
  }
  calibrations_->setText(applied.isEmpty() ? QString()
                                           : QStringLiteral("Калибровки:\n") + applied.join('\n'));
}

void FuelLogPage::ApplySuggestion() {
  // Covers both a log without an applicable suggestion and a window that has set no callback.
  if (!suggested_ || !onApply) return;
  const std::optional<std::string> refused = onApply(*suggested_);
  // Written after the callback has returned, because a ShowLog called from within it clears this
  // label.
  applyStatus_->setText(refused ? QString::fromStdString(*refused)
                                : QStringLiteral("Применено."));
}

// A second press for the same tank (a double press) keeps what was typed.
void FuelLogPage::OfferPumpEntry(const std::string& tankTime) {
  if (EntryOffered() && tankTime == entryTankTime_) return;
  entryTankTime_ = tankTime;
  // Tanks are matched by their exact time text, the same string that goes out again in PumpEntry,
  // not by a parsed time.
  const auto tank = std::find_if(log_.tanks.begin(), log_.tanks.end(),
                                 [&](const FuelTank& t) { return t.timeText == tankTime; });
  if (tank != log_.tanks.end()) {
    entryTank_->setText(QStringLiteral("Заправка %1: %2 км, расход %3 л")
                            .arg(TankTime(*tank), Decimal(tank->row.distanceKm, 1),
                                 Decimal(tank->correctedLitres, 2)));
  } else {
    // A tank that isn't in the log last shown can still be given figures; its raw time text then
    // stands in for the description.
    entryTank_->setText(QStringLiteral("Заправка %1").arg(QString::fromStdString(tankTime)));
  }
  // Everything typed for another tank is dropped, so that its figures can't be stored under this
  // one.
  pumped_->clear();
  paid_->clear();
  full_->setChecked(false);
  entryStatus_->clear();
  // When the entry is already open for another tank, the remembered page must stay as it was;
  // otherwise CloseEntry would return to the entry itself.
  if (views_->currentIndex() != kEntryView) viewBeforeEntry_ = views_->currentIndex();
  ShowView(kEntryView);
  // The keypad is aimed directly, since setFocus brings no focus event while the window lacks
  // keyboard focus.
  keypad_->SetTarget(pumped_);
  pumped_->setFocus();
}

// Checks the litres, then the payment, and stops at the first bad field with a message, aiming the
// keypad at it. Nothing reaches the callback until both pass.
void FuelLogPage::EnterPumpFigures() {
  const auto number = [](const QLineEdit& field) {
    return platform::ParseFloat(field.text().trimmed().toStdString());
  };
  PumpEntry entry;
  entry.tankTime = entryTankTime_;
  const std::optional<double> litres = number(*pumped_);
  // Written as "not greater than zero" so that NaN, for which every comparison is false, is
  // refused together with zero and negative numbers.
  if (!litres || !(*litres > 0)) {
    entryStatus_->setText(pumped_->text().trimmed().isEmpty()
                              ? QStringLiteral("Введите залитые литры или нажмите «Пропустить».")
                              : QStringLiteral("Залито: «%1» не число больше нуля.")
                                    .arg(pumped_->text()));
    keypad_->SetTarget(pumped_);
    pumped_->setFocus();
    return;
  }
  entry.pumpedLitres = *litres;
  // A blank payment leaves entry.paid empty, which differs from a typed 0: that is accepted as a
  // price of zero.
  if (!paid_->text().trimmed().isEmpty()) {
    const std::optional<double> paid = number(*paid_);
    if (!paid || !(*paid >= 0)) {
      entryStatus_->setText(QStringLiteral("Оплачено: «%1» не число.").arg(paid_->text()));
      keypad_->SetTarget(paid_);
      paid_->setFocus();
      return;
    }
    entry.paid = *paid;
  }
  entry.full = full_->isChecked();
  // Without a callback the entry simply closes. A refusal returns before CloseEntry, which leaves
  // the typed figures in place for another try.
  if (onPumpEntered) {
    if (const std::optional<std::string> refused = onPumpEntered(entry)) {
      entryStatus_->setText(QString::fromStdString(*refused));
      return;
    }
  }
  CloseEntry();
}

void FuelLogPage::CloseEntry() {
  // Detaches the keypad from its field before the entry leaves the front.
  keypad_->SetTarget(nullptr);
  ShowView(viewBeforeEntry_);
  // Called last, when EntryOffered is already false and the earlier page is back, so the callback
  // sees the entry finished.
  if (onEntryClosed) onEntryClosed();
}
