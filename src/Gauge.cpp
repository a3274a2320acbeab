/*
 * Turns values into angles, pixels and texts, and paints a round dial with them. The functions in
 * `gauge` only calculate; the TRoundGauge methods draw their results on the canvas. DrawDial
 * paints from back to front, because the black face must cover the inner part of the zones and the
 * ticks must lie on top of it. It also sets zeroAngle and radPerUnit, which DrawNeedle reads, so
 * DrawDial has to run first and again after a change of range or dead angle. Pen, brush and font
 * settings carry over from one step to the next.
 */
#include "src/Gauge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/number_format.h"

namespace gauge {

int32_t TruncToInt(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(std::trunc(value), kLow, kHigh));
}

double DegToRad(int32_t degrees) { return degrees * (1.0 / 180) * kPi; }

Offset PolarOffset(int32_t rhoPx, double angleRad) {
  return {rhoPx * std::cos(angleRad), rhoPx * std::sin(angleRad)};
}

Point DialPoint(Point center, int32_t rhoPx, double thetaRad, double angleOffsetRad) {
  const Offset d = PolarOffset(rhoPx, thetaRad + angleOffsetRad);
  // The offset is subtracted, so with no angle offset, angle 0 points left and a quarter turn
  // points up on a canvas whose y grows downwards: centre (100, 100) and radius 50 give (50, 100)
  // and (100, 50). Growing angles run clockwise.
  return {TruncToInt(center.x - d.dx), TruncToInt(center.y - d.dy)};
}

double ZeroAngle(int32_t deadAngleDeg) { return deadAngleDeg * (1.0 / 180) * kPi; }

// The dead angle is left out at both ends of the scale: 45 degrees and a range of 0 to 100 leave
// 270 degrees, about 0.047 rad per unit. The range must not be zero, which Drawable ensures for
// the gauge.
double RadPerUnit(int32_t deadAngleDeg, int32_t maxValue, int32_t minValue) {
  const int64_t range = int64_t{maxValue} - minValue;
  return (kTwoPi - deadAngleDeg * 2.0 * (1.0 / 180) * kPi) / static_cast<double>(range);
}

double OffsetAngle(double offset, double zeroAngle, double radPerUnit) {
  return offset * radPerUnit + zeroAngle;
}

// A value off the scale puts the needle one unit beyond the end, however far off it is: on 0 to
// 100, a value of 250 is drawn at 101 and -40 at -1.
double NeedleAngle(double value, int32_t minValue, int32_t maxValue, double zeroAngle,
                   double radPerUnit) {
  if (value < minValue) return zeroAngle - radPerUnit;
  if (value > maxValue) {
    const int64_t beyondEnd = int64_t{maxValue} + 1 - minValue;
    return OffsetAngle(static_cast<double>(beyondEnd), zeroAngle, radPerUnit);
  }
  return OffsetAngle(value - minValue, zeroAngle, radPerUnit);
}

namespace {

// Significant digits of the value text at most; its one decimal keeps fewer below a million.
constexpr int kValueTextPrecision = 7;

std::string NonFiniteText(double value) {
  // NaN is tested first, since it isn't less than zero and would otherwise be reported as "INF".
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

}  // namespace

std::string TruncText(double value) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  // Room for the largest double, which has 309 digits before the point, with a sign and the
  // terminator.
  char text[400];
  // Adding 0.0 turns a negative zero into a plain one, so -0.4 prints as "0" and not "-0".
  std::snprintf(text, sizeof text, "%.0f", std::trunc(value) + 0.0);
  return text;
}

// The divisor takes part only in the form with a decimal.
std::string ValueText(double value, bool showDecimal, int32_t divisor) {
  if (!showDecimal) return TruncText(value);
  return platform::FloatToStrF(value / divisor, kValueTextPrecision, 1);
}

}  // namespace gauge

using gauge::Point;
using platform::BrushStyle;
using platform::kBlack;

TRoundGauge::TRoundGauge(int32_t x, int32_t y, int32_t radius, int32_t deadAngle,
                         int32_t maxValue, int32_t majorStep, int32_t mediumStep,
                         platform::Canvas* canvas, platform::Color textColor,
                         platform::Color needleColor, platform::Color arcColor)
    : centerY(y),
      centerX(x),
      radius(radius),
      majorStep(majorStep),
      mediumStep(mediumStep),
      canvas(canvas),
      textColor(textColor),
      needleColor(needleColor),
      arcColor(arcColor),
      deadAngle(deadAngle),
      maxValue(maxValue) {}

// Zones are painted in the order they were added, so a later one covers an earlier one where they
// overlap.
void TRoundGauge::AddZone(int32_t from, int32_t to, platform::Color color) {
  zones.push_back({from, to, color});
}

// Draws nothing itself; the new place takes effect with the next drawing calls.
void TRoundGauge::SetGeometry(int32_t x, int32_t y, int32_t newRadius) {
  centerX = x;
  centerY = y;
  radius = newRadius;
}

// Each condition protects a later step: an empty range would divide by zero in RadPerUnit, a tick
// step below 1 would keep DrawTicks from ending, and DrawTick and DrawLabel divide by the other
// steps and the divisor.
bool TRoundGauge::Drawable() const {
  return canvas != nullptr && maxValue > minValue && tickStep >= 1 && majorStep >= 1 &&
         mediumStep >= 1 && divisor != 0;
}

Point TRoundGauge::Center() const { return {centerX, centerY}; }

double TRoundGauge::ValueAngle(int32_t v) const {
  return gauge::OffsetAngle(static_cast<double>(int64_t{v} - minValue), zeroAngle, radPerUnit);
}

Point TRoundGauge::At(int32_t rhoPx, double thetaRad) const {
  return gauge::DialPoint(Center(), rhoPx, thetaRad, angleOffset);
}

// A radius of zero or less (a paint box under 24 pixels high) needs no guard: every shape
// then has a small or inverted box, which the canvas draws as a small shape; nothing divides
// by the radius.
void TRoundGauge::DrawDial() {
  if (!Drawable()) return;
  // Set anew each time, because the previous painting ended with a clear brush.
  canvas->SetBrushStyle(BrushStyle::Solid);
  canvas->SetBrushColor(kBlack);
  canvas->SetPenColor(arcColor);
  canvas->SetPenWidth(3);

  const Point arcEndPoint = At(radius, gauge::DegToRad(arcEnd));
  const Point arcStartPoint = At(radius, gauge::DegToRad(arcStart));
  DrawScaleArc(arcEndPoint, arcStartPoint);

  // Must precede the zones and ticks, which place themselves by these two values; the arc above
  // uses plain degrees and doesn't need them.
  zeroAngle = gauge::ZeroAngle(deadAngle);
  radPerUnit = gauge::RadPerUnit(deadAngle, maxValue, minValue);

  DrawZones();
  DrawFaceAndHub(arcEndPoint, arcStartPoint);
  canvas->SetBrushStyle(BrushStyle::Clear);
  DrawCaption();
  DrawTicks();
}

// Counter-clockwise from the end ray to the start ray: the dial angles arcStart..arcEnd.
void TRoundGauge::DrawScaleArc(Point arcEndPoint, Point arcStartPoint) {
  canvas->Arc(centerX - radius, centerY - radius, centerX + radius, centerY + radius,
              arcEndPoint.x, arcEndPoint.y, arcStartPoint.x, arcStartPoint.y);
}

void TRoundGauge::DrawZones() {
  // Keeps the sectors off the arc line, which was drawn with a pen 3 pixels wide.
  const int32_t inset = 3;
  for (const TColorZone& zone : zones) {
    canvas->SetBrushColor(zone.color);
    canvas->SetPenColor(zone.color);
    // The end of the zone comes first because the sector is drawn counter-clockwise, while values
    // grow clockwise.
    const Point to = At(radius, ValueAngle(zone.to));
    const Point from = At(radius, ValueAngle(zone.from));
    canvas->Pie(centerX - radius + inset, centerY - radius + inset, centerX + radius - inset,
                centerY + radius - inset, to.x, to.y, from.x, from.y);
  }
}

// The face covers the inner part of the zone sectors, leaving each zone as a band between
// r - 2L and r - 3.
void TRoundGauge::DrawFaceAndHub(Point arcEndPoint, Point arcStartPoint) {
  canvas->SetPenColor(kBlack);
  canvas->SetBrushColor(kBlack);
  canvas->SetBrushStyle(BrushStyle::Solid);
  // With radius 100 and tick length 5 the face reaches out to 90, and the zones stay visible from
  // there to 97.
  const int32_t faceInset = 2 * tickLength;
  canvas->Pie(centerX - radius + faceInset, centerY - radius + faceInset,
              centerX + radius - faceInset, centerY + radius - faceInset, arcEndPoint.x,
              arcEndPoint.y, arcStartPoint.x, arcStartPoint.y);

  canvas->SetPenColor(needleColor);
  canvas->Ellipse(centerX - tickLength, centerY - tickLength, centerX + tickLength,
                  centerY + tickLength);
}

void TRoundGauge::DrawCaption() {
  if (caption.empty()) return;
  canvas->SetFontColor(textColor);
  const gauge::Offset d = gauge::PolarOffset(radius / 3, gauge::kPi + angleOffset);
  // The size must be set before the text is measured, or the caption would be centred by the
  // previous font.
  canvas->SetFontSize(12);
  const int32_t halfHeight = canvas->TextHeight(caption) / 2;
  const int32_t halfWidth = canvas->TextWidth(caption) / 2;
  canvas->TextOut(gauge::TruncToInt(centerX - d.dx - halfWidth),
                  gauge::TruncToInt(centerY - d.dy - halfHeight), caption);
}

// Offsets are 64-bit so that no range of two int32 bounds overflows.
void TRoundGauge::DrawTicks() {
  const int64_t range = int64_t{maxValue} - minValue;
  // The end of the scale gets a tick only if the step divides the range: 0 to 100 by 30 stops at
  // 90.
  for (int64_t offset = 0; offset <= range; offset += tickStep) DrawTick(offset);
}

void TRoundGauge::DrawTick(int64_t offset) {
  canvas->SetPenColor(textColor);
  const double angle = gauge::OffsetAngle(static_cast<double>(offset), zeroAngle, radPerUnit);
  const Point outer = At(radius, angle);
  // Counted from the start of the scale, not from zero: with a minimum of 10 and a major step of
  // 20, the labels stand at 10, 30 and 50.
  const bool major = offset % majorStep == 0;
  const bool medium = !major && offset % mediumStep == 0;
  // One number serves as both pen width and length in tick lengths: with a tick length of 5, a
  // major tick is 3 pixels wide and 15 long.
  const int32_t lengthUnits = major ? 3 : medium ? 2 : 1;
  canvas->SetPenWidth(lengthUnits);
  const Point inner = At(radius - lengthUnits * tickLength, angle);
  canvas->MoveTo(outer.x, outer.y);
  canvas->LineTo(inner.x, inner.y);
  if (major) DrawLabel(offset, angle);
}

// Every label is centred on one circle, two thirds of the height of a "0" inside the majors.
void TRoundGauge::DrawLabel(int64_t offset, double angle) {
  // The fraction is cut off, not rounded: 2500 with a divisor of 1000 is labelled "2".
  const std::string text = gauge::TruncText(static_cast<double>(offset + minValue) / divisor);
  canvas->SetFontSize(labelFontSize);
  const int32_t zeroHeight = canvas->TextHeight("0");
  // With radius 100, a "0" 12 pixels high and tick length 5, the labels are centred at 100 - 8 -
  // 15 = 77.
  const int32_t labelRadius = radius - (2 * zeroHeight) / 3 - 3 * tickLength;
  const gauge::Offset d = gauge::PolarOffset(labelRadius, angle + angleOffset);
  const int32_t halfWidth = canvas->TextWidth(text) / 2;
  const int32_t halfHeight = canvas->TextHeight(text) / 2;
  canvas->SetFontColor(textColor);
  canvas->SetBrushStyle(BrushStyle::Clear);
  canvas->TextOut(gauge::TruncToInt(centerX - d.dx - halfWidth),
                  gauge::TruncToInt(centerY - d.dy - halfHeight), text);
}

void TRoundGauge::DrawNeedle() {
  if (!Drawable()) return;
  const double angle = gauge::NeedleAngle(value, minValue, maxValue, zeroAngle, radPerUnit);
  // The tip stops one tick length short of the scale's edge.
  const Point tip = At(radius - tickLength, angle);
  canvas->SetPenColor(needleColor);
  canvas->SetPenWidth(3);
  canvas->MoveTo(centerX, centerY);
  canvas->LineTo(tip.x, tip.y);

  canvas->SetFontSize(labelFontSize - 2);
  const std::string text = gauge::ValueText(value, showDecimal, divisor);
  const int32_t halfHeight = canvas->TextHeight(text) / 2;
  const int32_t halfWidth = canvas->TextWidth(text) / 2;
  // The disc hides the inner end of the needle and the hub.
  const int32_t discRadius = gauge::TruncToInt(std::max(halfWidth, halfHeight) * 1.4142);
  canvas->SetBrushColor(kBlack);
  canvas->SetPenWidth(1);
  // The larger half size times about the square root of two reaches the corners of a square around
  // the text: a text of 40 by 16 pixels gives a radius of 28.
  canvas->Ellipse(centerX - discRadius, centerY - discRadius, centerX + discRadius,
                  centerY + discRadius);

  canvas->SetFontColor(textColor);
  canvas->SetBrushStyle(BrushStyle::Clear);
  canvas->TextOut(centerX - halfWidth, centerY - halfHeight, text);
}
