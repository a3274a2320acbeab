/*
 * Tests a single round gauge, first through the free functions that compute angles, points and
 * texts, then through the calls that DrawDial and DrawNeedle leave on a RecordingCanvas.
 * Coordinates are whole pixels, mostly for a gauge centred at (200, 200), and the expected text
 * positions count on a character being half the font size wide and one and a half times the font
 * size high. DrawDial derives zeroAngle and radPerUnit from the limits, so tests of the needle
 * alone draw the dial first and then clear the recording. The parts of a dial are told apart by
 * the kind of call and by its order, such as zones before the face among the pies.
 */
#include "src/Gauge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/fakes/recording_canvas.h"

namespace {

using fakes::CanvasCall;
using fakes::CanvasOp;
using fakes::RecordingCanvas;
using gauge::kPi;
using gauge::Point;
using platform::BrushStyle;
using platform::Color;
using platform::Rgb;

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kBlue = Rgb(0, 0, 255);
constexpr Color kGreen = Rgb(0, 153, 0);
constexpr Color kDarkRed = Rgb(153, 0, 0);

double Deg(double degrees) { return degrees * kPi / 180; }

// A gauge at (200, 200) with radius 100 and tick length 10 on a recording canvas.
class RoundGaugeTest : public ::testing::Test {
 protected:
  // The constructor leaves the minimum, the tick step and the arc angles at their defaults, so
  // they are set here. The arc is made symmetric about straight down: a dead angle of 45 gives 45
  // to 315. The gauge returned points to the fixture's canvas, so it must not outlive the test.
  TRoundGauge MakeGauge(int32_t deadAngle, int32_t minValue, int32_t maxValue,
                        int32_t majorStep, int32_t mediumStep, int32_t tickStep) {
    TRoundGauge g(200, 200, 100, deadAngle, maxValue, majorStep, mediumStep, &canvas, kWhite,
                  kRed, kBlue);
    g.minValue = minValue;
    g.tickStep = tickStep;
    g.arcStart = deadAngle;
    g.arcEnd = 360 - deadAngle;
    return g;
  }
  // Spreads 8000 units over 270 degrees with a tick at each 100; the divisor turns the labels into
  // 0 to 8.
  TRoundGauge MakeRpm() {
    TRoundGauge g = MakeGauge(45, 0, 8000, 1000, 500, 100);
    g.divisor = 1000;
    g.labelFontSize = 22;
    return g;
  }

  RecordingCanvas canvas;
};

TEST_F(RoundGaugeTest, ConstructorStoresArgumentsAndDefaults) {
  const TRoundGauge g(11, 22, 33, 44, 555, 66, 77, &canvas, Rgb(1, 2, 3), Rgb(4, 5, 6),
                      Rgb(7, 8, 9));
  EXPECT_EQ(g.centerX, 11);  // x goes to centerX, y to centerY
  EXPECT_EQ(g.centerY, 22);
  EXPECT_EQ(g.radius, 33);
  EXPECT_EQ(g.deadAngle, 44);
  EXPECT_EQ(g.maxValue, 555);
  EXPECT_EQ(g.majorStep, 66);
  EXPECT_EQ(g.mediumStep, 77);
  EXPECT_EQ(g.canvas, &canvas);
  EXPECT_EQ(g.textColor, Rgb(1, 2, 3));
  EXPECT_EQ(g.needleColor, Rgb(4, 5, 6));
  EXPECT_EQ(g.arcColor, Rgb(7, 8, 9));
  // Both angles stay 0 until DrawDial derives them, which BrokenLimits below uses to see that a
  // dial was skipped.
  EXPECT_EQ(g.zeroAngle, 0);
  EXPECT_EQ(g.radPerUnit, 0);
  EXPECT_EQ(g.value, 0);
  EXPECT_EQ(g.tickStep, 1);
  EXPECT_EQ(g.divisor, 1);
  EXPECT_EQ(g.labelFontSize, 14);
  EXPECT_EQ(g.tickLength, 10);
  EXPECT_EQ(g.caption, "");
  EXPECT_EQ(g.minValue, 0);
  EXPECT_FALSE(g.showDecimal);
  EXPECT_TRUE(g.zones.empty());
  EXPECT_EQ(g.arcStart, 0);
  EXPECT_EQ(g.arcEnd, 360);
  EXPECT_EQ(g.angleOffset, -1.5707963267948966);
  EXPECT_TRUE(canvas.Calls().empty());  // constructing draws nothing
}

// The expected angles are in radians: zeroAngle is the dead angle, and radPerUnit is the sweep of
// 360 - 2 x deadAngle degrees spread over the range. For 135, 60 and 120 that is 90 degrees over
// 60 units, or 0.5 pi / 60.
struct DerivedCase {
  int32_t deadAngle, minValue, maxValue;
  double zeroAngle, radPerUnit;
};

class DerivedAngles : public RoundGaugeTest, public ::testing::WithParamInterface<DerivedCase> {};

TEST_P(DerivedAngles, DrawDialRefreshesThemFromDeadAngleAndRange) {
  const DerivedCase c = GetParam();
  // The three steps have no influence on the angles, but they must be positive: a gauge with a
  // zero step is skipped and its angles would stay 0.
  TRoundGauge g = MakeGauge(c.deadAngle, c.minValue, c.maxValue, 10, 5, 5);
  g.DrawDial();
  EXPECT_DOUBLE_EQ(g.zeroAngle, c.zeroAngle);
  EXPECT_DOUBLE_EQ(g.radPerUnit, c.radPerUnit);
}

INSTANTIATE_TEST_SUITE_P(Table, DerivedAngles,
                         ::testing::Values(DerivedCase{45, 0, 8000, kPi / 4, 1.5 * kPi / 8000},
                                           DerivedCase{135, 60, 120, 0.75 * kPi, 0.5 * kPi / 60},
                                           DerivedCase{90, 80, 160, kPi / 2, kPi / 80}));

struct PointCase {
  double degrees;
  Point expected;
};

class DialPointTable : public ::testing::TestWithParam<PointCase> {};

// 0 is straight below the centre and the angle grows clockwise on the screen.
TEST_P(DialPointTable, DialAngleMapsToScreenPoint) {
  const PointCase c = GetParam();
  // At 45 degrees both offsets are 100 x 0.7071 = 70.71, so the point (129.29, 270.71) becomes
  // (129, 270): the fraction is cut off, not rounded.
  EXPECT_EQ(gauge::DialPoint({200, 200}, 100, Deg(c.degrees), gauge::kMinusHalfPi), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DialPointTable,
                         ::testing::Values(PointCase{0, {200, 300}}, PointCase{45, {129, 270}},
                                           PointCase{90, {100, 200}}, PointCase{180, {200, 100}},
                                           PointCase{270, {300, 200}},
                                           PointCase{315, {270, 270}}));

struct NeedleCase {
  const char* name;
  int32_t deadAngle, minValue, maxValue;
  double value;
  double expectedDegrees;
};

class NeedleAngleTable : public ::testing::TestWithParam<NeedleCase> {};

TEST_P(NeedleAngleTable, ValueGivesDialAngle) {
  const NeedleCase c = GetParam();
  // The argument orders differ: NeedleAngle takes the minimum before the maximum, RadPerUnit the
  // maximum before the minimum. All are plain numbers, so a swap would still compile.
  const double angle =
      gauge::NeedleAngle(c.value, c.minValue, c.maxValue, gauge::ZeroAngle(c.deadAngle),
                         gauge::RadPerUnit(c.deadAngle, c.maxValue, c.minValue));
  EXPECT_NEAR(angle * 180 / kPi, c.expectedDegrees, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NeedleAngleTable,
    ::testing::Values(NeedleCase{"Rpm3000UpperLeft", 45, 0, 8000, 3000, 146.25},
                      NeedleCase{"AtMin", 90, 80, 160, 80, 90},
                      // below or above the range the needle rests one unit outside the scale
                      NeedleCase{"BelowMin", 90, 80, 160, 0, 87.75},
                      NeedleCase{"JustBelowMin", 90, 80, 160, 79.9, 87.75},
                      NeedleCase{"AboveMax", 90, 80, 160, 500, 272.25},
                      NeedleCase{"ExactlyMax", 90, 80, 160, 160, 270},
                      NeedleCase{"Fractional", 90, 80, 160, 120.5, 181.125}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
  const char* name;
  double value;
  bool showDecimal;
  int32_t divisor;
  const char* expected;
};

class ValueTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueTextTable, FormatsValue) {
  const TextCase c = GetParam();
  EXPECT_EQ(gauge::ValueText(c.value, c.showDecimal, c.divisor), c.expected);
}

// Without showDecimal the value is cut towards zero and the divisor is ignored; with it the value
// is divided first and rounded to one decimal. 12.25 and -3.25 are exact in binary, so they are
// true halves and go away from zero, to 12.3 and -3.3. Seven significant digits are kept:
// 1234567.89 becomes 1234568, and the decimal after it is a plain 0. A zero divisor yields a text
// as well, not an error.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueTextTable,
    ::testing::Values(TextCase{"TenthsExact", 125, true, 10, "12.5"},
                      TextCase{"TenthsRoundedUp", 124.6, true, 10, "12.5"},
                      TextCase{"IntegerIgnoresDivisor", 2500.7, false, 1000, "2500"},
                      TextCase{"ZeroDecimal", 0, true, 10, "0.0"},
                      TextCase{"ZeroInteger", 0, false, 1, "0"},
                      TextCase{"NegativeTruncatesToZero", -0.7, false, 1, "0"},
                      TextCase{"NegativeInteger", -12.9, false, 1, "-12"},
                      // the double nearest 12.45 lies below the half, so it goes down
                      TextCase{"JustBelowHalfRoundsDown", 12.45, true, 1, "12.4"},
                      TextCase{"DecimalHalfRoundsUp", 12.25, true, 1, "12.3"},
                      TextCase{"CarryIntoNewDigit", 9.96, true, 1, "10.0"},
                      TextCase{"SmallRoundsToZero", 0.04, true, 1, "0.0"},
                      TextCase{"SmallRoundsToOneTenth", 0.05, true, 1, "0.1"},
                      TextCase{"NegativeDecimal", -3.25, true, 1, "-3.3"},
                      TextCase{"NegativeDecimalToZeroHasNoSign", -0.04, true, 1, "0.0"},
                      TextCase{"NegativeDivisor", 125, true, -10, "-12.5"},
                      TextCase{"LargeDecimal", 1234567.89, true, 1, "1234568.0"},
                      // an exact half at the eighth digit goes up, not to the even neighbour
                      TextCase{"SeventhDigitHalfRoundsUp", 123456.25, true, 1, "123456.3"},
                      TextCase{"SeventhDigitHalfNegative", -123456.25, true, 1, "-123456.3"},
                      // the display's number texts: more than 7 integer digits are scientific
                      TextCase{"BeyondSevenDigitsScientific", 12345678.9, true, 1, "1.234568E+7"},
                      TextCase{"DivisorZero", 5, true, 0, "INF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Kind of each tick in drawing order, from the pen width: 3 major, 2 medium, 1 minor.
std::vector<int> TickWidths(const RecordingCanvas& canvas) {
  // Each tick begins with one MoveTo, so the pen widths at those calls list the ticks. The needle
  // makes a MoveTo too, so the recording must hold a dial alone.
  std::vector<int> widths;
  for (const CanvasCall& call : canvas.Only(CanvasOp::MoveTo)) {
    widths.push_back(call.state.penWidthPx);
  }
  return widths;
}

std::vector<int32_t> ValuesOfWidth(const std::vector<int>& widths, int width, int32_t minValue,
                                   int32_t tickStep) {
  // Turns a tick's position in the drawing back into its scale value, which works because the dial
  // draws its ticks from the minimum upwards and leaves none out. On the coolant scale index 6
  // stands for 60 + 6 x 5 = 90.
  std::vector<int32_t> values;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (widths[i] == width) values.push_back(minValue + static_cast<int32_t>(i) * tickStep);
  }
  return values;
}

struct ScaleCase {
  const char* name;
  int32_t deadAngle, minValue, maxValue, majorStep, mediumStep, tickStep, divisor;
  size_t ticks;
  std::vector<int32_t> majors, mediums;
  std::vector<std::string> labels;
};

class ScaleTable : public RoundGaugeTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaleTable, TicksAndLabelsCountFromMinimum) {
  const ScaleCase c = GetParam();
  TRoundGauge g = MakeGauge(c.deadAngle, c.minValue, c.maxValue, c.majorStep, c.mediumStep,
                            c.tickStep);
  g.divisor = c.divisor;
  g.DrawDial();

  const std::vector<int> widths = TickWidths(canvas);
  EXPECT_EQ(widths.size(), c.ticks);
  EXPECT_EQ(ValuesOfWidth(widths, 3, c.minValue, c.tickStep), c.majors);
  EXPECT_EQ(ValuesOfWidth(widths, 2, c.minValue, c.tickStep), c.mediums);
  // The caption is empty and DrawNeedle is not called, so the recorded texts are the labels alone.
  EXPECT_EQ(canvas.TextsOut(), c.labels);
  for (const CanvasCall& tick : canvas.Only(CanvasOp::LineTo)) {
    EXPECT_EQ(tick.state.penColor, kWhite);
  }
}

// The number of ticks is the range divided by the step, rounded down, plus one: (120 - 60) / 5 + 1
// = 13 for Coolant and 23 / 4 + 1 = 6 for the last row. A tick that falls on both steps is drawn
// as major, so 20 in the last row is not listed among the mediums.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleTable,
    ::testing::Values(
        ScaleCase{"RevCounter", 45, 0, 8000, 1000, 500, 100, 1000, 81,
                  {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000},
                  {500, 1500, 2500, 3500, 4500, 5500, 6500, 7500},
                  {"0", "1", "2", "3", "4", "5", "6", "7", "8"}},
        ScaleCase{"Coolant", 135, 60, 120, 30, 10, 5, 1, 13, {60, 90, 120}, {70, 80, 100, 110},
                  {"60", "90", "120"}},
        ScaleCase{"BatteryTenths", 90, 80, 160, 20, 10, 5, 10, 17, {80, 100, 120, 140, 160},
                  {90, 110, 130, 150}, {"8", "10", "12", "14", "16"}},
        // the last tick is the largest min + k * tickStep not above max
        ScaleCase{"StepNotDividingRange", 90, 0, 23, 10, 5, 4, 1, 6, {0, 20}, {},
                  {"0", "20"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoundGaugeTest, RevCounterScaleRunsFromLowerLeftToLowerRight) {
  TRoundGauge g = MakeRpm();
  g.DrawDial();
  // MoveTo holds a tick's outer end and LineTo its inner end, and the same index in both lists
  // means the same tick. A major tick ends at radius 100 - 3 x 10 = 70, which at 45 degrees is
  // (150.5, 249.5), cut to (150, 249).
  const std::vector<CanvasCall> outer = canvas.Only(CanvasOp::MoveTo);
  const std::vector<CanvasCall> inner = canvas.Only(CanvasOp::LineTo);
  ASSERT_EQ(outer.size(), 81u);
  EXPECT_EQ(outer.front().args, (std::vector<int>{129, 270}));  // 0 at 45 degrees, radius r
  EXPECT_EQ(inner.front().args, (std::vector<int>{150, 249}));  // major: 3L long
  EXPECT_EQ(outer.back().args, (std::vector<int>{270, 270}));   // 8000 at 315 degrees
  EXPECT_EQ(inner[1].args, (std::vector<int>{132, 259}));       // minor at 100: L long
  EXPECT_EQ(inner[5].args, (std::vector<int>{129, 237}));       // medium at 500: 2L long
}

// Labels are centred on the circle r - (2 x height of "0") / 3 - 3L, in the label font.
TEST_F(RoundGaugeTest, LabelIsCentredInsideItsMajorTick) {
  TRoundGauge g = MakeRpm();
  g.DrawDial();
  // The "0" is centred on (166, 233), 48 from the middle at 45 degrees. Taking off half its size
  // in whole numbers, 11 / 2 = 5 and 33 / 2 = 16, gives the corner (161, 217) that TextOut
  // receives.
  const std::vector<CanvasCall> labels = canvas.Only(CanvasOp::TextOut);
  ASSERT_EQ(labels.size(), 9u);
  // height 33 at 22 points: radius 100 - 22 - 30 = 48 at 45 degrees; "0" is 11 x 33
  EXPECT_EQ(labels[0].args, (std::vector<int>{161, 217}));
  EXPECT_EQ(labels[0].state.fontSize, 22);
  EXPECT_EQ(labels[0].state.fontColor, kWhite);
  EXPECT_EQ(labels[0].state.brushStyle, BrushStyle::Clear);
  EXPECT_EQ(labels[4].args, (std::vector<int>{195, 136}));  // "4" straight above the centre
}

TEST_F(RoundGaugeTest, ScaleArcRunsFromEndRayToStartRay) {
  TRoundGauge g = MakeRpm();
  g.DrawDial();
  const std::vector<CanvasCall> arcs = canvas.Only(CanvasOp::Arc);
  ASSERT_EQ(arcs.size(), 1u);
  // The box around radius 100 comes first, then the point at 315 degrees, then the one at 45. The
  // arc runs counter-clockwise on the screen, from the lower right over the top to the lower left;
  // with the two points swapped it would cover the open bottom part instead.
  EXPECT_EQ(arcs[0].args, (std::vector<int>{100, 100, 300, 300, 270, 270, 129, 270}));
  EXPECT_EQ(arcs[0].state.penColor, kBlue);
  EXPECT_EQ(arcs[0].state.penWidthPx, 3);
}

TEST_F(RoundGaugeTest, DefaultArcAnglesGiveCoincidingRays) {
  // Built by the constructor alone, so arcStart and arcEnd keep 0 and 360, which both fall on
  // (200, 300), straight below the centre.
  TRoundGauge g(200, 200, 100, 45, 8000, 1000, 500, &canvas, kWhite, kRed, kBlue);
  g.DrawDial();
  const std::vector<CanvasCall> arcs = canvas.Only(CanvasOp::Arc);
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0].args, (std::vector<int>{100, 100, 300, 300, 200, 300, 200, 300}));
}

struct CaptionCase {
  const char* name;
  std::string caption;
  std::vector<std::string> texts;
};

class CaptionTable : public RoundGaugeTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTable, CaptionDrawnOnlyWhenSet) {
  TRoundGauge g = MakeGauge(90, 0, 100, 50, 10, 10);
  g.caption = GetParam().caption;
  g.DrawDial();
  // A caption is drawn before the labels and so comes first in the list; an empty one makes no
  // TextOut call, not even with an empty text.
  EXPECT_EQ(canvas.TextsOut(), GetParam().texts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptionTable,
    ::testing::Values(CaptionCase{"Empty", "", {"0", "50", "100"}},
                      CaptionCase{"Set", "км/ч", {"км/ч", "0", "50", "100"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Centred on the point a third of the radius above the centre, in 12 points.
TEST_F(RoundGaugeTest, CaptionSitsAboveCentre) {
  TRoundGauge g = MakeGauge(90, 0, 100, 50, 10, 10);
  g.caption = "км/ч";  // 4 characters: 24 x 18 at 12 points
  g.DrawDial();
  // The caption's centre lies at y 200 - 100 / 3 = 167, and taking off half of 24 x 18 gives (188,
  // 158). The width counts characters, not the bytes of their UTF-8 form, which are more.
  const CanvasCall caption = canvas.Only(CanvasOp::TextOut).front();
  EXPECT_EQ(caption.args, (std::vector<int>{188, 158}));
  EXPECT_EQ(caption.state.fontSize, 12);
  EXPECT_EQ(caption.state.fontColor, kWhite);
  EXPECT_EQ(caption.state.brushStyle, BrushStyle::Clear);
}

struct InsetCase {
  int32_t tickLength;
  int bandWidth;
};

class InsetTable : public RoundGaugeTest, public ::testing::WithParamInterface<InsetCase> {};

// Zone sectors are inset by 3 and the black face by 2L: the band between them is 2L - 3 wide.
TEST_P(InsetTable, ZoneBandLiesBetweenInsetsOfThreeAndTwoL) {
  TRoundGauge g = MakeGauge(90, 0, 100, 50, 10, 10);
  g.tickLength = GetParam().tickLength;
  g.AddZone(0, 50, kGreen);
  g.DrawDial();
  // The zone's pie comes first, then the face's. With L = 10 their boxes start at 200 - 97 = 103
  // and 200 - 80 = 120, which are 17 apart; with L = 5 the face starts at 110, which is 7 apart.
  const std::vector<CanvasCall> pies = canvas.Only(CanvasOp::Pie);
  ASSERT_EQ(pies.size(), 2u);
  const CanvasCall& zone = pies[0];
  const CanvasCall& face = pies[1];
  EXPECT_EQ(std::vector<int>(zone.args.begin(), zone.args.begin() + 4),
            (std::vector<int>{103, 103, 297, 297}));
  EXPECT_EQ(face.args[0] - zone.args[0], GetParam().bandWidth);
  EXPECT_EQ(zone.args[2] - face.args[2], GetParam().bandWidth);
  EXPECT_EQ(face.state.brushColor, platform::kBlack);
  EXPECT_EQ(face.state.penColor, platform::kBlack);
  EXPECT_EQ(face.state.brushStyle, BrushStyle::Solid);
}

INSTANTIATE_TEST_SUITE_P(Table, InsetTable,
                         ::testing::Values(InsetCase{10, 17}, InsetCase{5, 7}));

// Drawn in the order added, so a later zone shows where it overlaps an earlier one; each
// sector runs counter-clockwise from its upper value's ray to its lower value's ray.
TEST_F(RoundGaugeTest, ZonesDrawnInOrderOfAdditionAsSectors) {
  TRoundGauge g = MakeGauge(135, 60, 120, 30, 10, 5);
  g.AddZone(105, 120, kDarkRed);
  // The scale gives 90 degrees to 60 units, 1.5 each, so 107 stands at 135 + 47 x 1.5 = 205.5. The
  // two zones share 105 to 107, where the green one, added later, is the one seen.
  g.AddZone(80, 107, kGreen);
  g.DrawDial();
  const std::vector<CanvasCall> pies = canvas.Only(CanvasOp::Pie);
  ASSERT_EQ(pies.size(), 3u);
  EXPECT_EQ(pies[0].state.brushColor, kDarkRed);
  EXPECT_EQ(pies[0].state.penColor, kDarkRed);
  EXPECT_EQ(pies[0].state.penWidthPx, 3);
  EXPECT_EQ(pies[1].state.brushColor, kGreen);
  // 107 at 205.5 degrees, then 80 at 165 degrees, both at radius r
  EXPECT_EQ(std::vector<int>(pies[1].args.begin() + 4, pies[1].args.end()),
            (std::vector<int>{243, 109, 174, 103}));
  EXPECT_EQ(pies[2].state.brushColor, platform::kBlack);  // the face comes after the zones
}

TEST_F(RoundGaugeTest, NoZonesDrawOnlyTheFaceSector) {
  TRoundGauge g = MakeGauge(90, 0, 100, 50, 10, 10);
  g.DrawDial();
  const std::vector<CanvasCall> pies = canvas.Only(CanvasOp::Pie);
  ASSERT_EQ(pies.size(), 1u);
  EXPECT_EQ(pies[0].state.brushColor, platform::kBlack);
}

TEST_F(RoundGaugeTest, HubIsBlackDiscWithNeedleColouredRing) {
  TRoundGauge g = MakeGauge(90, 0, 100, 50, 10, 10);
  g.DrawDial();
  // DrawDial alone has run, so the single ellipse is the hub; DrawNeedle would add another for the
  // disc behind the value text.
  const std::vector<CanvasCall> ellipses = canvas.Only(CanvasOp::Ellipse);
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_EQ(ellipses[0].args, (std::vector<int>{190, 190, 210, 210}));
  EXPECT_EQ(ellipses[0].state.penColor, kRed);
  EXPECT_EQ(ellipses[0].state.penWidthPx, 3);
  EXPECT_EQ(ellipses[0].state.brushColor, platform::kBlack);
  EXPECT_EQ(ellipses[0].state.brushStyle, BrushStyle::Solid);
}

TEST_F(RoundGaugeTest, NeedleRunsFromCentreToInsideTheTicks) {
  TRoundGauge g = MakeRpm();
  // Makes the needle 110 - 10 = 100 long, easy to check by hand: at 146.25 degrees x is 200 - 55.6
  // = 144.4 and y is 200 - 83.1 = 116.9, both cut to whole pixels.
  g.radius = 110;
  g.value = 3000;
  // DrawDial has to come first, because it derives the angles that place the needle. Clear then
  // drops the ticks, so that the one MoveTo and the one LineTo left belong to the needle.
  g.DrawDial();
  canvas.Clear();
  g.DrawNeedle();
  const std::vector<CanvasCall> moves = canvas.Only(CanvasOp::MoveTo);
  const std::vector<CanvasCall> lines = canvas.Only(CanvasOp::LineTo);
  ASSERT_EQ(moves.size(), 1u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(moves[0].args, (std::vector<int>{200, 200}));
  EXPECT_EQ(lines[0].args, (std::vector<int>{144, 116}));  // 146.25 degrees at r - L = 100
  EXPECT_EQ(lines[0].state.penColor, kRed);
  EXPECT_EQ(lines[0].state.penWidthPx, 3);
}

// "2500" at 20 points is 40 x 30: disc radius trunc(20 x 1.4142) = 28, text centred on it.
TEST_F(RoundGaugeTest, ValueTextSitsCentredOnBlackDisc) {
  TRoundGauge g = MakeRpm();
  g.value = 2500.7;
  g.DrawDial();
  canvas.Clear();
  g.DrawNeedle();
  const std::vector<CanvasCall> discs = canvas.Only(CanvasOp::Ellipse);
  const std::vector<CanvasCall> texts = canvas.Only(CanvasOp::TextOut);
  ASSERT_EQ(discs.size(), 1u);
  ASSERT_EQ(texts.size(), 1u);
  // The radius comes from half the text's width, 20, times the square root of 2. The text's
  // corners lie 20 across and 15 up or down from the centre, a distance of 25, so the disc of 28
  // covers the whole text.
  EXPECT_EQ(discs[0].args, (std::vector<int>{172, 172, 228, 228}));
  EXPECT_EQ(discs[0].state.brushColor, platform::kBlack);
  EXPECT_EQ(discs[0].state.brushStyle, BrushStyle::Solid);
  EXPECT_EQ(discs[0].state.penColor, kRed);
  EXPECT_EQ(discs[0].state.penWidthPx, 1);
  EXPECT_EQ(texts[0].text, "2500");
  EXPECT_EQ(texts[0].args, (std::vector<int>{180, 185}));
  EXPECT_EQ(texts[0].state.fontSize, 20);
  EXPECT_EQ(texts[0].state.fontColor, kWhite);
  EXPECT_EQ(texts[0].state.brushStyle, BrushStyle::Clear);
}

TEST_F(RoundGaugeTest, SetGeometryChangesOnlyCentreAndRadius) {
  TRoundGauge g = MakeRpm();
  g.AddZone(0, 3500, kGreen);
  g.caption = "x";
  g.DrawDial();
  // Copied after DrawDial, when the derived angles are no longer 0, so equal angles below mean
  // that they were kept and not that they were never set.
  const TRoundGauge before = g;
  g.SetGeometry(7, 8, 9);
  EXPECT_EQ(g.centerX, 7);
  EXPECT_EQ(g.centerY, 8);
  EXPECT_EQ(g.radius, 9);
  EXPECT_EQ(g.zeroAngle, before.zeroAngle);
  EXPECT_EQ(g.radPerUnit, before.radPerUnit);
  EXPECT_EQ(g.zones.size(), 1u);
  EXPECT_EQ(g.caption, "x");
  EXPECT_EQ(g.deadAngle, before.deadAngle);
  EXPECT_EQ(g.maxValue, before.maxValue);
  EXPECT_EQ(g.divisor, before.divisor);
  EXPECT_EQ(g.labelFontSize, before.labelFontSize);
  EXPECT_EQ(g.tickStep, before.tickStep);
}

TEST_F(RoundGaugeTest, AddZoneKeepsOrderWithoutSortingOrChecking) {
  TRoundGauge g = MakeGauge(135, 60, 120, 30, 10, 5);
  // The colours 1, 2 and 3 are mere tags that tell which zone ended up at which index.
  g.AddZone(105, 120, 1);
  g.AddZone(60, 80, 2);
  g.AddZone(200, 10, 3);  // reversed and out of range: kept as given
  ASSERT_EQ(g.zones.size(), 3u);
  EXPECT_EQ(g.zones[0].from, 105);
  EXPECT_EQ(g.zones[1].color, 2u);
  EXPECT_EQ(g.zones[2].from, 200);
  EXPECT_EQ(g.zones[2].to, 10);
}

struct BrokenCase {
  const char* name;
  // A plain function pointer, to which lambdas without captures convert. Each one spoils a single
  // limit of a gauge that would otherwise be drawn.
  void (*breakIt)(TRoundGauge&);
};

class BrokenLimits : public RoundGaugeTest, public ::testing::WithParamInterface<BrokenCase> {};

// Such a gauge would divide by zero or never finish its tick loop; it is skipped instead.
TEST_P(BrokenLimits, GaugeIsNotDrawn) {
  TRoundGauge g = MakeRpm();
  GetParam().breakIt(g);
  g.DrawDial();
  g.DrawNeedle();
  EXPECT_TRUE(canvas.Calls().empty());
  // A zeroAngle still at 0 shows that the limits are checked before the angles are derived, and
  // not just before the first canvas call.
  EXPECT_EQ(g.zeroAngle, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenLimits,
    ::testing::Values(BrokenCase{"MaxEqualsMin", [](TRoundGauge& g) { g.minValue = 8000; }},
                      BrokenCase{"MaxBelowMin", [](TRoundGauge& g) { g.maxValue = -1; }},
                      BrokenCase{"ZeroTickStep", [](TRoundGauge& g) { g.tickStep = 0; }},
                      BrokenCase{"NegativeTickStep", [](TRoundGauge& g) { g.tickStep = -5; }},
                      BrokenCase{"ZeroMajorStep", [](TRoundGauge& g) { g.majorStep = 0; }},
                      BrokenCase{"ZeroMediumStep", [](TRoundGauge& g) { g.mediumStep = 0; }},
                      BrokenCase{"ZeroDivisor", [](TRoundGauge& g) { g.divisor = 0; }},
                      BrokenCase{"NoCanvas", [](TRoundGauge& g) { g.canvas = nullptr; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The widest int32 range does not overflow the offset arithmetic (UBSan checks it).
TEST_F(RoundGaugeTest, FullInt32RangeDrawsItsEnds) {
  // The range spans 2^32 - 1 units, more than an int32 can hold. With a step of 2^30 the offsets
  // up to 3 x 2^30 fit, while the next, 2^32, is one past the end; that makes four ticks, all
  // major, labelled from -2147483648 to 1073741824.
  TRoundGauge g = MakeGauge(45, INT32_MIN, INT32_MAX, 1 << 30, 1 << 29, 1 << 30);
  // Far above the maximum: the needle stops one unit past the scale, but the value text is not
  // limited and is written out in full.
  g.value = 1e300;
  g.DrawDial();
  g.DrawNeedle();
  EXPECT_EQ(canvas.Only(CanvasOp::MoveTo).size(), 4u + 1u);  // offsets 0, 2^30 .. 3 * 2^30
  const std::vector<std::string> texts = canvas.TextsOut();
  EXPECT_EQ(texts.front(), "-2147483648");
  EXPECT_EQ(texts[3], "1073741824");
  EXPECT_EQ(texts.back().size(), 301u);  // every digit of trunc(1e300)
}

}  // namespace
