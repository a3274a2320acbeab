#pragma once
// The drawing surface of the gauges: a pen, a brush and a font, and the seven shape and text
// operations of the VCL canvas, in its geometry. Coordinates are integer pixels with y growing
// downwards; a coordinate names a pixel. Only the user-interface thread draws.

#include <cstdint>
#include <string>

namespace platform {

// 24-bit RGB in the low bits of a 32-bit word: 0x00RRGGBB.
using Color = uint32_t;

constexpr Color Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return (Color{red} << 16) | (Color{green} << 8) | Color{blue};
}
constexpr uint8_t RedOf(Color color) { return (color >> 16) & 0xFF; }
constexpr uint8_t GreenOf(Color color) { return (color >> 8) & 0xFF; }
constexpr uint8_t BlueOf(Color color) { return color & 0xFF; }

constexpr Color kBlack = Rgb(0, 0, 0);

// Solid fills shapes (and the text cell behind TextOut); Clear leaves them unfilled and draws
// text on a transparent background.
enum class BrushStyle { Solid, Clear };

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Pen: colour and width of lines, arcs and outlines. The pen style is always solid.
  virtual void SetPenColor(Color color) = 0;
  virtual void SetPenWidth(int widthPx) = 0;

  // Brush: setting a colour also makes the brush solid.
  virtual void SetBrushColor(Color color) = 0;
  virtual void SetBrushStyle(BrushStyle style) = 0;

  // Font: size in points (1/72 inch at the display's resolution) and colour. The family and
  // style are the canvas owner's; the gauges never change them.
  virtual void SetFontSize(int points) = 0;
  virtual void SetFontColor(Color color) = 0;

  // Outline with the pen of part of the ellipse inscribed in the box (x1, y1)-(x2, y2): the part
  // that runs counter-clockwise on the screen from the ray out of the box centre through
  // (x3, y3) to the ray through (x4, y4). When the two rays coincide the whole ellipse is drawn.
  virtual void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) = 0;

  // The sector of Arc with the same arguments, closed by the two radii, filled with the brush
  // and outlined with the pen.
  virtual void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) = 0;

  // The ellipse inscribed in the box, filled with the brush and outlined with the pen.
  virtual void Ellipse(int x1, int y1, int x2, int y2) = 0;

  // MoveTo sets the current point; LineTo draws a line with the pen from the current point to
  // (x, y), which becomes the current point.
  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(int x, int y) = 0;

  // Draws UTF-8 text in the font with the top-left corner of its cell at (x, y). The cell is
  // TextWidth x TextHeight; a solid brush fills it first, a clear brush leaves it transparent.
  virtual void TextOut(int x, int y, const std::string& text) = 0;

  // Width and height in pixels of the text's cell in the current font. The height is the
  // font's full line height (ascent plus descent), the same for any text.
  virtual int TextWidth(const std::string& text) = 0;
  virtual int TextHeight(const std::string& text) = 0;
};

}  // namespace platform
