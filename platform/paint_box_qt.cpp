/*
 * Paints an optional background of its own, then hands painting and resizing to the owner's
 * handlers.
 */
#include "platform/paint_box_qt.h"

#include <QPaintEvent>
#include <QPainter>

namespace platform {

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {}

void PaintBox::FillOwnBackground(QColor color) {
  ownBackground_ = color;
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintBox::paintEvent(QPaintEvent* event) {
  // The temporary painter ends with this statement, so onPaint can open its own.
  if (ownBackground_) QPainter(this).fillRect(event->rect(), *ownBackground_);
  if (onPaint) onPaint();
}

void PaintBox::resizeEvent(QResizeEvent*) {
  if (onResize) onResize();
}

}  // namespace platform
