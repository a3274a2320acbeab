#pragma once
// The paint box of the form: a widget with no look of its own that its owner draws.

#include <QWidget>

#include <functional>

namespace platform {

class PaintBox : public QWidget {
 public:
  explicit PaintBox(QWidget* parent = nullptr);

  // Runs inside every paint event, on the user-interface thread; the handler may open a
  // QPainter on this widget. Unset: the box shows its parent's background.
  std::function<void()> onPaint;
  // Runs after every change of the box's size, once the new size is in force.
  std::function<void()> onResize;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace platform
