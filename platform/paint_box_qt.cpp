#include "platform/paint_box_qt.h"

namespace platform {

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {}

void PaintBox::paintEvent(QPaintEvent*) {
  if (onPaint) onPaint();
}

void PaintBox::resizeEvent(QResizeEvent*) {
  if (onResize) onResize();
}

}  // namespace platform
