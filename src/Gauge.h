#pragma once
// TRoundGauge: the round dial instrument of the gauge page, and TColorZone, a coloured value
// range on its scale. A gauge draws on a canvas it does not own; its owner configures it by
// writing the public fields, places it with SetGeometry and calls DrawDial, then DrawNeedle.
//
// Dial angles: 0 is straight below the centre and the angle grows clockwise on the screen, so
// 90 degrees is left of the centre, 180 above it and 270 right of it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/canvas.h"

namespace gauge {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinusHalfPi = -1.5707963267948966;

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Offset {
  double dx = 0;
  double dy = 0;
};

// Double to integer pixels by truncation toward zero; NaN gives 0 and values beyond the int32
// range give its nearest end, so no input is undefined behaviour.
int32_t TruncToInt(double value);

double DegToRad(int32_t degrees);

// (rho cos a, rho sin a).
Offset PolarOffset(int32_t rhoPx, double angleRad);

// The screen point at distance rho from the centre in the direction of dial angle theta.
Point DialPoint(Point center, int32_t rhoPx, double thetaRad, double angleOffsetRad);

// Dial angle of minValue, and radians per value unit, for a scale that leaves deadAngle
// degrees free on each side of the bottom.
double ZeroAngle(int32_t deadAngleDeg);
double RadPerUnit(int32_t deadAngleDeg, int32_t maxValue, int32_t minValue);

// Dial angle of the value `offset` units above minValue.
double OffsetAngle(double offset, double zeroAngle, double radPerUnit);

// Dial angle of the needle: the value's own angle within minValue..maxValue, one value unit
// before the scale start below it and one unit beyond the end above it.
double NeedleAngle(double value, int32_t minValue, int32_t maxValue, double zeroAngle,
                   double radPerUnit);

// The value text over the hub: when showDecimal is set, value / divisor as platform::FloatToStrF
// writes it with precision 7 and one decimal, in the locale's decimal separator (12.25 gives
// "12.3", 12.45 "12.4" as its double lies below the half; more than seven digits before the
// separator give scientific notation); else trunc(value), not divided.
std::string ValueText(double value, bool showDecimal, int32_t divisor);

// The decimal integer trunc(value), without a sign for values that truncate to 0.
std::string TruncText(double value);

}  // namespace gauge

struct TColorZone {
  int32_t from = 0;
  int32_t to = 0;
  platform::Color color = 0;
};

class TRoundGauge {
 public:
  TRoundGauge(int32_t x, int32_t y, int32_t radius, int32_t deadAngle, int32_t maxValue,
              int32_t majorStep, int32_t mediumStep, platform::Canvas* canvas,
              platform::Color textColor, platform::Color needleColor, platform::Color arcColor);

  // Appends a zone; zones are drawn in the order they were added, so a later one shows where
  // two overlap. Nothing is sorted, clipped or checked.
  void AddZone(int32_t from, int32_t to, platform::Color color);

  // Re-places the gauge; the new geometry shows at the next paint.
  void SetGeometry(int32_t x, int32_t y, int32_t radius);

  // Scale arc, zones, black face, hub, caption, ticks and labels; refreshes zeroAngle and
  // radPerUnit first, which DrawNeedle then reads.
  //
  // The owner keeps maxValue > minValue, tickStep >= 1, majorStep >= 1, mediumStep >= 1 and
  // divisor != 0. A gauge that breaks one of them, or has no canvas, is not drawn at all
  // (neither dial nor needle), rather than dividing by zero or stepping for ever.
  void DrawDial();

  // Needle, value disc and value text; runs after DrawDial of the same gauge.
  void DrawNeedle();

  // True while the gauge has a canvas and its configuration keeps the limits above.
  bool Drawable() const;

  int32_t centerY = 0;
  int32_t centerX = 0;
  int32_t radius = 0;
  int32_t majorStep = 0;
  int32_t mediumStep = 0;
  platform::Canvas* canvas = nullptr;  // not owned; must outlive the gauge
  double zeroAngle = 0;
  double radPerUnit = 0;
  platform::Color textColor = 0;
  platform::Color needleColor = 0;
  platform::Color arcColor = 0;
  double value = 0;
  int32_t tickStep = 1;
  int32_t divisor = 1;
  int32_t labelFontSize = 14;
  int32_t tickLength = 10;
  std::string caption;
  int32_t deadAngle = 0;
  int32_t maxValue = 0;
  int32_t minValue = 0;
  bool showDecimal = false;
  std::vector<TColorZone> zones;
  int32_t arcStart = 0;
  int32_t arcEnd = 360;
  double angleOffset = gauge::kMinusHalfPi;

 private:
  gauge::Point Center() const;
  gauge::Point At(int32_t rhoPx, double thetaRad) const;
  double ValueAngle(int32_t v) const;
  void DrawScaleArc(gauge::Point arcEndPoint, gauge::Point arcStartPoint);
  void DrawZones();
  void DrawFaceAndHub(gauge::Point arcEndPoint, gauge::Point arcStartPoint);
  void DrawCaption();
  void DrawTicks();
  void DrawTick(int64_t offset);
  void DrawLabel(int64_t offset, double angle);
};
