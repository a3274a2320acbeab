#pragma once
// Canvas over QPainter, in the VCL's geometry. The canvas lives as long as the gauges that hold
// it, while a QPainter exists only inside a paint event: the owner binds a painter with Begin
// at the start of each paint and releases it with End. Pen, brush, font size and colour persist
// from one paint to the next. Only the user-interface thread uses it.

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QList>
#include <QPoint>
#include <map>
#include <optional>
#include <string>

#include "platform/canvas.h"
#include "platform/kept_texts.h"

class QPainter;
class QPainterPath;
class QRectF;

namespace platform {

// How the antialiased outlines of circles and circular arcs (with the fills of those circles
// and sectors) and the antialiased straight lines are drawn in a pen wider than a pixel: by
// the canvas's own rasterizers wherever the painter draws on a 32-bit image without scaling,
// rotation or a clip of its own (a widget in a raster window, an image), else by Qt's stroke
// and fill; or always by Qt's, the picture the rasterizers are held to.
enum class WidePenDrawing { Rasterizer, QtStroke };

class QtCanvas : public Canvas {
 public:
  // `baseFont` gives the family and style of all text (the paint box's font); its size is the
  // font size until SetFontSize is called.
  explicit QtCanvas(const QFont& baseFont,
                    WidePenDrawing widePens = WidePenDrawing::Rasterizer);

  // Binds `painter` (active, on any paint device) until End; turns antialiasing on. Point sizes
  // are converted at the painter's device's logical resolution (on a widget: its screen's, as
  // the desktop gives it). Drawing calls outside Begin/End draw nothing; text metrics outside
  // them use the resolution of the last paint (96 dpi before the first). The painter's font is
  // the canvas's from the first TextOut on.
  void Begin(QPainter& painter);
  void End();

  void SetPenColor(Color color) override;
  void SetPenWidth(int widthPx) override;
  void SetBrushColor(Color color) override;
  void SetBrushStyle(BrushStyle style) override;
  void SetFontSize(int points) override;
  void SetFontColor(Color color) override;
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void TextOut(int x, int y, const std::string& text) override;
  int TextWidth(const std::string& text) override;
  int TextHeight(const std::string& text) override;

 private:
  static constexpr std::size_t kKeptTextsPerFont = 256;

  // A text's width and its glyphs as shaped and placed in one font, each worked out the first
  // time it is needed; the glyphs are still drawn on every TextOut.
  struct TextInFont {
    std::optional<int> widthPx;
    std::optional<QList<QGlyphRun>> glyphs;
  };
  // A font of one pixel size with its metrics and the texts worked out in it, kept for as
  // long as the resolution stays.
  struct SizedFont {
    QFont font;
    QFontMetrics metrics;
    KeptTexts<TextInFont> texts{kKeptTextsPerFont};
  };

  QFont FontForSize() const;
  SizedFont& PaintFont();
  static int WidthIn(const SizedFont& font, const std::string& text, TextInFont& kept);
  const QList<QGlyphRun>& GlyphsIn(const SizedFont& font, const std::string& text,
                                   TextInFont& kept);
  QFontMetrics Metrics();
  void ApplyPen(Qt::PenCapStyle cap = Qt::RoundCap);
  void Fill(const QPainterPath& shape);
  bool RasterizeCircle(const QRectF& box, double startDeg, double sweepDeg, bool filled);
  bool RasterizeLine(QPointF from, QPointF to);
  void StrokeOutline(const QPainterPath& outline);

  QPainter* painter_ = nullptr;
  QFont baseFont_;
  WidePenDrawing widePens_;
  std::optional<int> fontPoints_;  // unset: the base font's own size
  int dpi_ = 96;
  std::map<int, SizedFont> paintFonts_;        // by pixel size, 0 for the base font's own
  const SizedFont* painterFont_ = nullptr;     // the one set on the painter; none yet
  Color penColor_ = kBlack;
  int penWidthPx_ = 1;
  Color brushColor_ = Rgb(255, 255, 255);
  BrushStyle brushStyle_ = BrushStyle::Solid;
  Color fontColor_ = kBlack;
  QPoint penPos_;
};

}  // namespace platform
