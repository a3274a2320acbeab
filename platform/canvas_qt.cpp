#include "platform/canvas_qt.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>
#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/line_raster.h"
#include "platform/ring_raster.h"
#include "platform/sector_fill.h"

namespace platform {
namespace {

QColor ToQColor(Color color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A coordinate names a pixel; in Qt the centre of pixel (x, y) is (x + 0.5, y + 0.5), so shapes
// go through pixel centres and a one-pixel line covers exactly one row or column.
QPointF PixelCentre(int x, int y) { return {x + 0.5, y + 0.5}; }

QRectF Box(int x1, int y1, int x2, int y2) {
  return QRectF(PixelCentre(x1, y1), PixelCentre(x2, y2)).normalized();
}

// Qt's arc angles are degrees counter-clockwise from 3 o'clock on the ellipse's parameter
// (the point (a cos t, -b sin t) from the centre); the VCL gives a ray from the box centre.
double ParameterAngleDeg(const QRectF& box, QPointF rayPoint) {
  const double dx = rayPoint.x() - box.center().x();
  const double dyUp = box.center().y() - rayPoint.y();
  return qRadiansToDegrees(std::atan2(dyUp * box.width(), dx * box.height()));
}

struct ArcSweep {
  double startDeg;
  double sweepDeg;  // counter-clockwise, in (0, 360]
};

// Rays that coincide (exactly, compared in pixel arithmetic) give the whole ellipse.
ArcSweep SweepBetween(const QRectF& box, QPointF fromPoint, QPointF toPoint) {
  const QPointF from = fromPoint - box.center();
  const QPointF to = toPoint - box.center();
  const double cross = from.x() * to.y() - from.y() * to.x();
  const double dot = from.x() * to.x() + from.y() * to.y();
  const double startDeg = ParameterAngleDeg(box, fromPoint);
  if (cross == 0 && dot >= 0) return {startDeg, 360};
  double sweepDeg = std::fmod(ParameterAngleDeg(box, toPoint) - startDeg, 360.0);
  if (sweepDeg <= 0) sweepDeg += 360;
  return {startDeg, sweepDeg};
}

// Points to pixels as the VCL does: MulDiv(points, dpi, 72), rounded; never below one pixel.
int PointsToPixels(int points, int dpi) {
  return std::max(1, (points * dpi + 36) / 72);
}

// The pixels under a painter that the canvas's rasterizers may write themselves, in the device's
// coordinates: those of a raster engine on a 32-bit image, drawn over, whole, as the painter's
// coordinates shifted by `offset`, within the engine's system clip (on a widget: its exposed
// part of the window).
struct DirectSurface {
  PixelRows rows;
  std::vector<PixelClip> clips;
  QPointF offset;
};

std::optional<DirectSurface> DirectSurfaceOf(QPainter& painter) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return std::nullopt;
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_RGB32 &&
      image->format() != QImage::Format_ARGB32_Premultiplied) {
    return std::nullopt;
  }
  if (painter.hasClipping() || painter.opacity() != 1.0 ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
    return std::nullopt;
  }
  const QTransform& transform = painter.deviceTransform();
  if (transform.type() > QTransform::TxTranslate) return std::nullopt;

  DirectSurface surface;
  surface.rows = {image->bits(), image->bytesPerLine(), image->width(), image->height()};
  surface.offset = {transform.dx(), transform.dy()};
  const QRect bounds = image->rect();
  const QRegion systemClip = engine->systemClip();
  if (systemClip.isEmpty()) {
    surface.clips.push_back({0, 0, bounds.width(), bounds.height()});
  } else {
    for (const QRect& rect : systemClip) {
      const QRect part = rect & bounds;
      if (!part.isEmpty()) {
        surface.clips.push_back({part.left(), part.top(), part.right() + 1, part.bottom() + 1});
      }
    }
  }
  return surface;
}

// The outline of a circle and a straight line in a pen wider than a pixel are the canvas's
// rasterizers' where the painter allows it: Qt's general stroke and antialiased fill of such a
// pen cost several times as much. A one-pixel pen stays Qt's: its line stroker is cheap
// already, and spreads a pixel of ink across each row or column rather than covering an area.
// None: left to Qt.
std::optional<DirectSurface> WidePenSurface(QPainter& painter, WidePenDrawing drawing,
                                            int penWidthPx) {
  if (drawing != WidePenDrawing::Rasterizer || penWidthPx <= 1) return std::nullopt;
  return DirectSurfaceOf(painter);
}

// A circle's box, whose outline and fills the rasterizers can draw.
bool IsCircle(const QRectF& box) { return box.width() == box.height() && box.width() > 0; }

void DrawRingOn(const DirectSurface& surface, const QRectF& box, double startDeg,
                double sweepDeg, int penWidthPx, Color color) {
  const QPointF centre = box.center() + surface.offset;
  const RingArc ring{centre.x(), centre.y(), box.width() / 2, static_cast<double>(penWidthPx),
                     startDeg, sweepDeg};
  for (const PixelClip& clip : surface.clips) DrawRingArc(surface.rows, clip, ring, color);
}

void FillSectorOn(const DirectSurface& surface, const QRectF& box, double startDeg,
                  double sweepDeg, Color color) {
  const QPointF centre = box.center() + surface.offset;
  const Sector sector{centre.x(), centre.y(), box.width() / 2, startDeg, sweepDeg};
  for (const PixelClip& clip : surface.clips) FillSector(surface.rows, clip, sector, color);
}

// Where Qt's arc of `box` at `deg` starts or ends: on its curves, a hair off the true circle.
QPointF ArcPointAt(const QRectF& box, double deg) {
  QPainterPath path;
  path.arcMoveTo(box, deg);
  return path.currentPosition();
}

}  // namespace

QtCanvas::QtCanvas(const QFont& baseFont, WidePenDrawing widePens)
    : baseFont_(baseFont), widePens_(widePens) {}

// Fonts and metrics made for another resolution no longer fit.
void QtCanvas::Begin(QPainter& painter) {
  painter_ = &painter;
  const int dpi = painter.device()->logicalDpiY();
  if (dpi != dpi_) paintFonts_.clear();
  dpi_ = dpi;
  painterFont_ = nullptr;
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
}

void QtCanvas::End() {
  painter_ = nullptr;
  painterFont_ = nullptr;
}

void QtCanvas::SetPenColor(Color color) { penColor_ = color; }

void QtCanvas::SetPenWidth(int widthPx) { penWidthPx_ = widthPx; }

void QtCanvas::SetBrushColor(Color color) {
  brushColor_ = color;
  brushStyle_ = BrushStyle::Solid;
}

void QtCanvas::SetBrushStyle(BrushStyle style) { brushStyle_ = style; }

void QtCanvas::SetFontSize(int points) { fontPoints_ = points; }

void QtCanvas::SetFontColor(Color color) { fontColor_ = color; }

QFont QtCanvas::FontForSize() const {
  QFont font = baseFont_;
  if (fontPoints_) font.setPixelSize(PointsToPixels(*fontPoints_, dpi_));
  return font;
}

// Resolving a font and its metrics costs more than drawing a short text, and a paint asks
// for the same few sizes again and again.
QtCanvas::SizedFont& QtCanvas::PaintFont() {
  const int key = fontPoints_ ? PointsToPixels(*fontPoints_, dpi_) : 0;
  auto found = paintFonts_.find(key);
  if (found == paintFonts_.end()) {
    const QFont font = FontForSize();
    found = paintFonts_.emplace(key, SizedFont{font, QFontMetrics(font, painter_->device())}).first;
  }
  return found->second;
}

QFontMetrics QtCanvas::Metrics() {
  if (painter_) return PaintFont().metrics;
  return QFontMetrics(FontForSize());
}

int QtCanvas::WidthIn(const SizedFont& font, const std::string& text, TextInFont& kept) {
  if (!kept.widthPx) kept.widthPx = font.metrics.horizontalAdvance(ToQString(text));
  return *kept.widthPx;
}

// The glyphs as QPainter::drawText shapes and places them for the same text and font, with
// the baseline at the font's ascent below the origin.
const QList<QGlyphRun>& QtCanvas::GlyphsIn(const SizedFont& font, const std::string& text,
                                           TextInFont& kept) {
  if (!kept.glyphs) {
    QTextLayout layout(ToQString(text), font.font, painter_->device());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    line.setPosition(QPointF(0, font.metrics.ascent() - line.ascent()));
    kept.glyphs = layout.glyphRuns();
  }
  return *kept.glyphs;
}

// Like a VCL pen, a width below one pixel draws one pixel wide.
void QtCanvas::ApplyPen(Qt::PenCapStyle cap) {
  painter_->setPen(
      QPen(ToQColor(penColor_), std::max(penWidthPx_, 1), Qt::SolidLine, cap, Qt::RoundJoin));
}

void QtCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (!painter_) return;
  const QRectF box = Box(x1, y1, x2, y2);
  const ArcSweep arc = SweepBetween(box, PixelCentre(x3, y3), PixelCentre(x4, y4));
  if (RasterizeCircle(box, arc.startDeg, arc.sweepDeg, false)) return;
  QPainterPath path;
  path.arcMoveTo(box, arc.startDeg);
  path.arcTo(box, arc.startDeg, arc.sweepDeg);
  StrokeOutline(path);
}

// Fills are drawn without antialiasing: their edges lie under the outline, which is
// antialiased, and an aliased fill costs a fraction of an antialiased one.
void QtCanvas::Fill(const QPainterPath& shape) {
  if (brushStyle_ != BrushStyle::Solid) return;
  painter_->setPen(Qt::NoPen);
  painter_->setBrush(ToQColor(brushColor_));
  painter_->setRenderHint(QPainter::Antialiasing, false);
  painter_->drawPath(shape);
  painter_->setRenderHint(QPainter::Antialiasing, true);
}

// A circle's outline, and its fill where `filled`, where the rasterizers draw the outline:
// Qt's aliased path filler costs more than the outline itself. The fill takes the pixels Qt's
// would, but for a few along the curve, which the outline covers. False: left to Qt.
bool QtCanvas::RasterizeCircle(const QRectF& box, double startDeg, double sweepDeg,
                               bool filled) {
  if (!IsCircle(box)) return false;
  const std::optional<DirectSurface> surface = WidePenSurface(*painter_, widePens_, penWidthPx_);
  if (!surface) return false;
  if (filled && brushStyle_ == BrushStyle::Solid) {
    FillSectorOn(*surface, box, startDeg, sweepDeg, brushColor_);
  }
  DrawRingOn(*surface, box, startDeg, sweepDeg, penWidthPx_, penColor_);
  return true;
}

// A line of no length is left to Qt, whatever it makes of it.
bool QtCanvas::RasterizeLine(QPointF from, QPointF to) {
  if (from == to) return false;
  const std::optional<DirectSurface> surface = WidePenSurface(*painter_, widePens_, penWidthPx_);
  if (!surface) return false;
  const QPointF a = from + surface->offset;
  const QPointF b = to + surface->offset;
  const FlatLine line{a.x(), a.y(), b.x(), b.y(), static_cast<double>(penWidthPx_)};
  for (const PixelClip& clip : surface->clips) DrawFlatLine(surface->rows, clip, line, penColor_);
  return true;
}

void QtCanvas::StrokeOutline(const QPainterPath& outline) {
  ApplyPen();
  painter_->setBrush(Qt::NoBrush);
  painter_->drawPath(outline);
}

// The two radii are not antialiased either. Pies that share a radius (a zone's and the black
// face's at the end of the scale) would otherwise leave a faint line of the lower colour at
// the antialiased edge of the upper one. They are two lines with flat ends, which Qt draws
// without building an outline: the rim's round ends, in the same pen, cover their outer ends;
// at the centre the corner lacks at most a pixel of a round join.
void QtCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (!painter_) return;
  const QRectF box = Box(x1, y1, x2, y2);
  const ArcSweep arc = SweepBetween(box, PixelCentre(x3, y3), PixelCentre(x4, y4));
  QPointF rimStart;
  QPointF rimEnd;
  if (RasterizeCircle(box, arc.startDeg, arc.sweepDeg, true)) {
    rimStart = ArcPointAt(box, arc.startDeg);
    rimEnd = ArcPointAt(box, arc.startDeg + arc.sweepDeg);
  } else {
    QPainterPath sector(box.center());
    sector.arcTo(box, arc.startDeg, arc.sweepDeg);
    sector.closeSubpath();
    QPainterPath rim;
    rim.arcMoveTo(box, arc.startDeg);
    rim.arcTo(box, arc.startDeg, arc.sweepDeg);
    Fill(sector);
    StrokeOutline(rim);
    rimStart = rim.elementAt(0);
    rimEnd = rim.currentPosition();
  }

  // The radii stay Qt's in every case: no outline covers their edges, and Qt's aliased line
  // filler does not decide the pixels within a hundredth of a pixel of an edge alike for two
  // lines of one direction and different lengths, as a zone's and the face's radius are.
  painter_->setRenderHint(QPainter::Antialiasing, false);
  ApplyPen(Qt::FlatCap);
  const QLineF radii[] = {{rimStart, box.center()}, {box.center(), rimEnd}};
  painter_->drawLines(radii, 2);
  painter_->setRenderHint(QPainter::Antialiasing, true);
}

void QtCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (!painter_) return;
  const QRectF box = Box(x1, y1, x2, y2);
  if (RasterizeCircle(box, 0, 360, true)) return;
  QPainterPath ellipse;
  ellipse.addEllipse(box);
  Fill(ellipse);
  StrokeOutline(ellipse);
}

void QtCanvas::MoveTo(int x, int y) { penPos_ = QPoint(x, y); }

// Lines end square at their end points, as the ticks of a dial do; this is also half the
// cost of round ends.
void QtCanvas::LineTo(int x, int y) {
  if (painter_) {
    const QPointF from = PixelCentre(penPos_.x(), penPos_.y());
    const QPointF to = PixelCentre(x, y);
    if (!RasterizeLine(from, to)) {
      ApplyPen(Qt::FlatCap);
      painter_->drawLine(from, to);
    }
  }
  penPos_ = QPoint(x, y);
}

// Text is placed by the corner of its cell, not by pixel centres, so glyphs stay on the grid.
void QtCanvas::TextOut(int x, int y, const std::string& text) {
  if (!painter_) return;
  SizedFont& font = PaintFont();
  if (painterFont_ != &font) {
    painter_->setFont(font.font);
    painterFont_ = &font;
  }
  TextInFont& kept = font.texts.For(text);
  if (brushStyle_ == BrushStyle::Solid) {
    painter_->fillRect(QRect(x, y, WidthIn(font, text, kept), font.metrics.height()),
                       ToQColor(brushColor_));
  }
  painter_->setPen(ToQColor(fontColor_));
  for (const QGlyphRun& run : GlyphsIn(font, text, kept)) {
    painter_->drawGlyphRun(QPoint(x, y), run);
  }
}

int QtCanvas::TextWidth(const std::string& text) {
  if (painter_) {
    SizedFont& font = PaintFont();
    return WidthIn(font, text, font.texts.For(text));
  }
  return Metrics().horizontalAdvance(ToQString(text));
}

int QtCanvas::TextHeight(const std::string&) { return Metrics().height(); }

}  // namespace platform
