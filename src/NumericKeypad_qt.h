#pragma once
// An on-screen numeric keypad for a touch screen: the digits, the locale's decimal separator,
// backspace, "Ввод" and "Пропустить". Its keys take no focus, so the field being typed into
// keeps it; they type into the target field. Each key is named for the tests and the
// real-window clicks: key0..key9, keySeparator, keyBackspace, keyEnter, keySkip.

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

class NumericKeypad : public QWidget {
 public:
  // `separator` is the one the locale writes numbers with ("," or ".").
  NumericKeypad(const QString& separator, QWidget* parent);

  // The field the keys type into; null: none (the keys then do nothing but Enter and skip).
  void SetTarget(QLineEdit* field) { target_ = field; }
  QLineEdit* Target() const { return target_; }

  std::function<void()> onEnter;
  std::function<void()> onSkip;

 private:
  QPushButton* AddKey(const QString& name, const QString& text, int row, int column,
                      int columnSpan = 1);
  void Type(const QString& text);
  void Backspace();

  QLineEdit* target_ = nullptr;
};
