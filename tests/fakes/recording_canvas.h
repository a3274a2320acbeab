/*
 * Setters change one shared state and then log the call with a copy of that state, so a later
 * change does not alter entries already logged. Nothing is drawn and the pen position is not
 * tracked: a LineTo entry holds just its own end point. Measuring text is logged like drawing, and
 * its result follows the font size set before it. Tests read the log back whole, by kind of call,
 * or as the texts put out.
 */
#pragma once
// A canvas for tests: records every call with its arguments and the pen, brush and font in
// force after it, and measures text deterministically so that positions can be computed:
// a text is (code points x size / 2) wide and (size x 3 / 2) high, size in points.

#include <string>
#include <utility>
#include <vector>

#include "platform/canvas.h"

namespace fakes {

struct CanvasState {
  platform::Color penColor = platform::kBlack;
  int penWidthPx = 1;
  platform::Color brushColor = platform::Rgb(255, 255, 255);
  platform::BrushStyle brushStyle = platform::BrushStyle::Solid;
  int fontSize = 10;
  platform::Color fontColor = platform::kBlack;
  // Compares member by member, so a field added here takes part in equality without further code.
  bool operator==(const CanvasState&) const = default;
};

enum class CanvasOp {
  SetPenColor, SetPenWidth, SetBrushColor, SetBrushStyle, SetFontSize, SetFontColor,
  Arc, Pie, Ellipse, MoveTo, LineTo, TextOut, TextWidth, TextHeight,
};

struct CanvasCall {
  CanvasOp op;
  std::vector<int> args;  // in the order of the call; colours and styles as ints
  std::string text;       // TextOut, TextWidth, TextHeight
  CanvasState state;      // in force after the call
};

class RecordingCanvas : public platform::Canvas {
 public:
  // Static, so a test can work out an expected position without adding a call to the log. The
  // product is halved last and rounds down: 5 code points at size 9 give 45 / 2 = 22.
  static int WidthOf(const std::string& text, int fontSize) {
    return CodePoints(text) * fontSize / 2;
  }
  static int HeightOf(int fontSize) { return fontSize * 3 / 2; }

  void SetPenColor(platform::Color color) override {
    state_.penColor = color;
    Record(CanvasOp::SetPenColor, {static_cast<int>(color)});
  }
  void SetPenWidth(int widthPx) override {
    state_.penWidthPx = widthPx;
    Record(CanvasOp::SetPenWidth, {widthPx});
  }
  void SetBrushColor(platform::Color color) override {
    state_.brushColor = color;
    // A new colour makes the brush solid again, so a caller that wants another style must set it
    // after the colour.
    state_.brushStyle = platform::BrushStyle::Solid;
    Record(CanvasOp::SetBrushColor, {static_cast<int>(color)});
  }
  void SetBrushStyle(platform::BrushStyle style) override {
    state_.brushStyle = style;
    Record(CanvasOp::SetBrushStyle, {static_cast<int>(style)});
  }
  void SetFontSize(int points) override {
    state_.fontSize = points;
    Record(CanvasOp::SetFontSize, {points});
  }
  void SetFontColor(platform::Color color) override {
    state_.fontColor = color;
    Record(CanvasOp::SetFontColor, {static_cast<int>(color)});
  }
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override {
    Record(CanvasOp::Arc, {x1, y1, x2, y2, x3, y3, x4, y4});
  }
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override {
    Record(CanvasOp::Pie, {x1, y1, x2, y2, x3, y3, x4, y4});
  }
  void Ellipse(int x1, int y1, int x2, int y2) override {
    Record(CanvasOp::Ellipse, {x1, y1, x2, y2});
  }
  void MoveTo(int x, int y) override { Record(CanvasOp::MoveTo, {x, y}); }
  void LineTo(int x, int y) override { Record(CanvasOp::LineTo, {x, y}); }
  void TextOut(int x, int y, const std::string& text) override {
    Record(CanvasOp::TextOut, {x, y}, text);
  }
  int TextWidth(const std::string& text) override {
    Record(CanvasOp::TextWidth, {}, text);
    return WidthOf(text, state_.fontSize);
  }
  int TextHeight(const std::string& text) override {
    Record(CanvasOp::TextHeight, {}, text);
    return HeightOf(state_.fontSize);
  }

  const std::vector<CanvasCall>& Calls() const { return calls_; }
  const CanvasState& State() const { return state_; }
  // Empties the log but keeps the pen, brush and font, so the next call still carries the settings
  // made before.
  void Clear() { calls_.clear(); }

  // Returns copies in call order, which stay valid after Clear().
  std::vector<CanvasCall> Only(CanvasOp op) const {
    std::vector<CanvasCall> found;
    for (const CanvasCall& call : calls_) {
      if (call.op == op) found.push_back(call);
    }
    return found;
  }

  std::vector<std::string> TextsOut() const {
    std::vector<std::string> texts;
    for (const CanvasCall& call : Only(CanvasOp::TextOut)) texts.push_back(call.text);
    return texts;
  }

 private:
  static int CodePoints(const std::string& text) {
    int count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: the bytes C3 A9 count as
    // one.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
  }

  // Copies the state as it stands now, so a setter must change it before calling this.
  void Record(CanvasOp op, std::vector<int> args, const std::string& text = {}) {
    calls_.push_back({op, std::move(args), text, state_});
  }

  std::vector<CanvasCall> calls_;
  CanvasState state_;
};

}  // namespace fakes
