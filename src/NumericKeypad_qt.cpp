/*
 * Builds a grid of push buttons that edit one line edit or call one of two callbacks. The
 * constructor makes each key through AddKey, which places it in the grid layout, so that layout is
 * installed before the first key. The target field and the callbacks are looked up at each click,
 * so they can be set or swapped after construction.
 */
#include "src/NumericKeypad_qt.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kKeyHeightPx = 52;  // a fingertip, with room for four rows on the page
constexpr int kKeySpacingPx = 6;

}  // namespace

// 7 8 9 ⌫
// 4 5 6 ,
// 1 2 3 0
// Пропустить Ввод
NumericKeypad::NumericKeypad(const QString& separator, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fuelKeypad"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(kKeySpacingPx);
  static constexpr int kDigitRows[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Row 1, column 2 gives 6, named key6. The handler copies the string, since this local is
      // gone by the time of a click.
      const QString digit = QString::number(kDigitRows[row][column]);
      QPushButton* key = AddKey(QStringLiteral("key") + digit, digit, row, column);
      connect(key, &QPushButton::clicked, this, [this, digit] { Type(digit); });
    }
  }
  QPushButton* zero = AddKey(QStringLiteral("key0"), QStringLiteral("0"), 2, 3);
  connect(zero, &QPushButton::clicked, this, [this] { Type(QStringLiteral("0")); });
  QPushButton* point = AddKey(QStringLiteral("keySeparator"), separator, 1, 3);
  connect(point, &QPushButton::clicked, this, [this, separator] { Type(separator); });
  QPushButton* back = AddKey(QStringLiteral("keyBackspace"), QStringLiteral("⌫"), 0, 3);
  connect(back, &QPushButton::clicked, this, [this] { Backspace(); });
  QPushButton* skip = AddKey(QStringLiteral("keySkip"), QStringLiteral("Пропустить"), 3, 0, 2);
  connect(skip, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function would throw, so an unset callback leaves the key idle.
    if (onSkip) onSkip();
  });
  QPushButton* enter = AddKey(QStringLiteral("keyEnter"), QStringLiteral("Ввод"), 3, 2, 2);
  connect(enter, &QPushButton::clicked, this, [this] {
    if (onEnter) onEnter();
  });
}

QPushButton* NumericKeypad::AddKey(const QString& name, const QString& text, int row,
                                   int column, int columnSpan) {
  auto* key = new QPushButton(text, this);
  key->setObjectName(name);
  key->setFocusPolicy(Qt::NoFocus);
  key->setMinimumHeight(kKeyHeightPx);
  // A push button's height is fixed by default; this lets the rows share spare height.
  key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The cast is unchecked: the layout must stay a QGridLayout.
  static_cast<QGridLayout*>(layout())->addWidget(key, row, column, 1, columnSpan);
  return key;
}

void NumericKeypad::Type(const QString& text) {
  // Replaces any selected text, else inserts at the cursor, subject to the field's validator and
  // maximum length.
  if (target_) target_->insert(text);
}

void NumericKeypad::Backspace() {
  if (target_) target_->backspace();
}
