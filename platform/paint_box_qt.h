#pragma once
// The paint box of the form: a widget with no look of its own (or, when asked, one plain
// colour under everything) that its owner draws.

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace platform {

class PaintBox : public QWidget {
 public:
  explicit PaintBox(QWidget* parent = nullptr);

  // Runs inside every paint event, on the user-interface thread; the handler may open a
  // QPainter on this widget. Unset: the box shows its parent's background.
  std::function<void()> onPaint;
  // Runs after every change of the box's size, once the new size is in force.
  std::function<void()> onResize;

  // From now on the box fills itself with `color` before each paint, in place of its parent's
  // background, which Qt then no longer paints under the box: a repaint of the box draws the
  // box alone. To look the same, `color` must be the one the parent shows there.
  void FillOwnBackground(QColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<QColor> ownBackground_;
};

}  // namespace platform
