/*
 * Checks the page of six gauges at three levels: the layout formulas, the settings each gauge is
 * created with, and the calls that reach a canvas. Tables feed expected places to GaugeLayout and
 * GaugePageLayout, while fixtures take a TGaugePage through creation, layout, painting and
 * destruction. The page draws on a RecordingCanvas that keeps its calls in order, so painting is
 * judged by arguments and not by pixels. The gauges are null before CreateGauges and after
 * DestroyGauges, and a layout in either state must draw nothing.
 */
#include "src/GaugePage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fakes/recording_canvas.h"

namespace {

using fakes::CanvasCall;
using fakes::CanvasOp;
using fakes::RecordingCanvas;
using platform::Color;
using platform::Rgb;

constexpr Color kGreen = Rgb(0, 153, 0);
constexpr Color kOlive = Rgb(153, 153, 0);
constexpr Color kDarkRed = Rgb(153, 0, 0);
constexpr Color kGrey = Rgb(153, 153, 153);

// Filled by position: the page's width and height, then the six places in this order, each as x, y
// and radius. Reordering the fields would hand the rows' numbers to the wrong gauges.
struct LayoutCase {
  int32_t width, height;
  TGaugePlace rpm, speed, coolant, battery, consumption, load;
};

class GaugeLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

void ExpectPlaces(const TGaugeLayout& layout, const LayoutCase& c) {
  EXPECT_EQ(layout.rpm, c.rpm);
  EXPECT_EQ(layout.speed, c.speed);
  EXPECT_EQ(layout.coolant, c.coolant);
  EXPECT_EQ(layout.battery, c.battery);
  EXPECT_EQ(layout.consumption, c.consumption);
  EXPECT_EQ(layout.load, c.load);
}

TEST_P(GaugeLayoutTable, PlacesSixGaugesByIntegerDivision) {
  ExpectPlaces(GaugeLayout(GetParam().width, GetParam().height), GetParam());
}

// For 800 x 400 the large dials stand at x 800 / 4 = 200 and 200 x 3 = 600 with radius 400 / 2 - 5
// = 195; the small ones have radius 400 / 4 - 5 = 95, and the bottom three sit at y 400 - 20 =
// 380. For 10 x 10 the same steps give 2 - 5 = -3 and 10 - 20 = -10.
INSTANTIATE_TEST_SUITE_P(
    Table, GaugeLayoutTable,
    ::testing::Values(
        // the form's own size; (786 / 4) x 3 is 588, not 589
        LayoutCase{786, 295, {588, 147, 142}, {196, 147, 142}, {393, 73, 68}, {393, 275, 68},
                   {588, 275, 68}, {196, 275, 68}},
        LayoutCase{800, 400, {600, 200, 195}, {200, 200, 195}, {400, 100, 95}, {400, 380, 95},
                   {600, 380, 95}, {200, 380, 95}},
        // not clamped: the large dials overlap and the small radii go to zero or below
        LayoutCase{40, 20, {30, 10, 5}, {10, 10, 5}, {20, 5, 0}, {20, 0, 0}, {30, 0, 0},
                   {10, 0, 0}},
        LayoutCase{10, 10, {6, 5, 0}, {2, 5, 0}, {5, 2, -3}, {5, -10, -3}, {6, -10, -3},
                   {2, -10, -3}}));

class GaugePageLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(GaugePageLayoutTable, FormulasOnTheWidestTwoToOneBoxCentredOnThePage) {
  ExpectPlaces(GaugePageLayout(GetParam().width, GetParam().height), GetParam());
}

// For 1016 x 663 the box is 1016 / 2 = 508 high and starts (663 - 508) / 2 = 77 down, so rpm is at
// y 254 + 77 = 331 with radius 254 - 5 = 249, and the bottom dials are at 508 - 20 + 77 = 565. A
// page wider than 2:1, such as 786 x 295, keeps the places of the first table.
INSTANTIATE_TEST_SUITE_P(
    Table, GaugePageLayoutTable,
    ::testing::Values(
        // at least twice as wide as high: the formulas' own places
        LayoutCase{786, 295, {588, 147, 142}, {196, 147, 142}, {393, 73, 68}, {393, 275, 68},
                   {588, 275, 68}, {196, 275, 68}},
        LayoutCase{800, 400, {600, 200, 195}, {200, 200, 195}, {400, 100, 95}, {400, 380, 95},
                   {600, 380, 95}, {200, 380, 95}},
        // 1024 x 768 full screen: the box 1016 x 508, 77 pixels down
        LayoutCase{1016, 663, {762, 331, 249}, {254, 331, 249}, {508, 204, 122}, {508, 565, 122},
                   {762, 565, 122}, {254, 565, 122}},
        // an odd width: the box 1001 x 500, 50 down; (1001 / 4) x 3 is 750
        LayoutCase{1001, 600, {750, 300, 245}, {250, 300, 245}, {500, 175, 120}, {500, 530, 120},
                   {750, 530, 120}, {250, 530, 120}},
        // one pixel too high for 2:1: the box 800 x 400, 0 down (the half pixel truncated)
        LayoutCase{800, 401, {600, 200, 195}, {200, 200, 195}, {400, 100, 95}, {400, 380, 95},
                   {600, 380, 95}, {200, 380, 95}}));

// Filled by position, so the field order must match the rows below. Neighbouring int32_t fields
// would accept swapped numbers without a compile error.
struct GaugeExpectation {
  const char* name;
  // A pointer to member names the gauge to check, so one test body serves all six; page.*e.gauge
  // resolves it against the fixture's page.
  std::unique_ptr<TRoundGauge> TGaugePage::*gauge;
  TGaugePlace place;
  int32_t deadAngle, maxValue, majorStep, mediumStep, minValue;
  std::vector<TColorZone> zones;
  std::string caption;
  int32_t tickStep, divisor, labelFontSize, tickLength;
  bool showDecimal;
  int32_t arcStart, arcEnd;
};

class GaugePageCreation : public ::testing::TestWithParam<GaugeExpectation> {
 protected:
  void SetUp() override { page.CreateGauges(&canvas, 786, 295); }
  // The gauges keep the address of this canvas, so it is declared before the page: members are
  // destroyed in reverse order, and the page with its gauges goes first.
  RecordingCanvas canvas;
  TGaugePage page;
};

TEST_P(GaugePageCreation, GaugeIsConfiguredWithZonesInOrder) {
  const GaugeExpectation& e = GetParam();
  const TRoundGauge* g = (page.*e.gauge).get();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->centerX, e.place.x);
  EXPECT_EQ(g->centerY, e.place.y);
  EXPECT_EQ(g->radius, e.place.radius);
  EXPECT_EQ(g->deadAngle, e.deadAngle);
  EXPECT_EQ(g->maxValue, e.maxValue);
  EXPECT_EQ(g->majorStep, e.majorStep);
  EXPECT_EQ(g->mediumStep, e.mediumStep);
  EXPECT_EQ(g->canvas, &canvas);
  EXPECT_EQ(g->textColor, Rgb(255, 255, 255));
  EXPECT_EQ(g->needleColor, Rgb(255, 0, 0));
  EXPECT_EQ(g->arcColor, Rgb(0, 0, 255));
  EXPECT_EQ(g->minValue, e.minValue);
  // The sizes must agree before the loop indexes both lists. For the load gauge both are empty and
  // the loop body does not run.
  ASSERT_EQ(g->zones.size(), e.zones.size());
  for (size_t i = 0; i < e.zones.size(); ++i) {
    EXPECT_EQ(g->zones[i].from, e.zones[i].from) << "zone " << i;
    EXPECT_EQ(g->zones[i].to, e.zones[i].to) << "zone " << i;
    EXPECT_EQ(g->zones[i].color, e.zones[i].color) << "zone " << i;
  }
  EXPECT_EQ(g->caption, e.caption);
  EXPECT_EQ(g->tickStep, e.tickStep);
  EXPECT_EQ(g->divisor, e.divisor);
  EXPECT_EQ(g->labelFontSize, e.labelFontSize);
  EXPECT_EQ(g->tickLength, e.tickLength);
  EXPECT_EQ(g->showDecimal, e.showDecimal);
  EXPECT_EQ(g->arcStart, e.arcStart);
  EXPECT_EQ(g->arcEnd, e.arcEnd);
  EXPECT_EQ(g->value, 0);
  EXPECT_EQ(g->angleOffset, gauge::kMinusHalfPi);
}

// In each row arcStart is the dead angle and arcEnd is 360 minus it, as with 135 and 225 for the
// coolant gauge. The battery range is in tenths of a volt: 80 to 160 with divisor 10 reads as 8 to
// 16.
INSTANTIATE_TEST_SUITE_P(
    Table, GaugePageCreation,
    ::testing::Values(
        GaugeExpectation{"Rpm", &TGaugePage::gaugeRpm, {588, 147, 142}, 45, 8000, 1000, 500, 0,
                         {{0, 3500, kGreen}, {3500, 6250, kOlive}, {6250, 8000, kDarkRed}},
                         "x1000об/мин", 100, 1000, 22, 10, false, 45, 315},
        GaugeExpectation{"Speed", &TGaugePage::gaugeSpeed, {196, 147, 142}, 45, 200, 20, 10, 0,
                         {{0, 69, kGrey}, {70, 99, kGreen}, {100, 140, kOlive},
                          {140, 200, kDarkRed}},
                         "км/ч", 5, 1, 17, 10, false, 45, 315},
        // green (80, 110) comes after dark red (105, 120), so 105 to 110 shows green
        GaugeExpectation{"Coolant", &TGaugePage::gaugeCoolant, {393, 73, 68}, 135, 120, 30, 10,
                         60, {{105, 120, kDarkRed}, {60, 80, kOlive}, {80, 110, kGreen}}, "°C",
                         5, 1, 14, 5, false, 135, 225},
        GaugeExpectation{"Battery", &TGaugePage::gaugeBattery, {393, 275, 68}, 90, 160, 20, 10,
                         80, {{80, 100, kDarkRed}, {140, 160, kDarkRed}, {100, 140, kGreen}},
                         "В", 5, 10, 14, 5, true, 90, 270},
        GaugeExpectation{"Consumption", &TGaugePage::gaugeConsumption, {588, 275, 68}, 90, 30,
                         10, 5, 0, {{4, 14, kGreen}, {14, 30, kDarkRed}, {0, 4, kGrey}}, "л/100",
                         1, 1, 14, 5, true, 90, 270},
        GaugeExpectation{"Load", &TGaugePage::gaugeLoad, {196, 275, 68}, 90, 100, 50, 10, 0, {},
                         "нагрузка,%", 5, 1, 14, 5, false, 90, 270}),
    [](const auto& info) { return std::string(info.param.name); });

// Pages of the screens a car computer may have, the window filling each (the page is the
// screen less the tab bar and the bottom bar), the form's own page, and both sides of 2:1.
struct PageSize {
  const char* name;
  int32_t width, height;
};
void PrintTo(const PageSize& size, std::ostream* os) { *os << size.name; }

class GaugePageFits : public ::testing::TestWithParam<PageSize> {
 protected:
  RecordingCanvas canvas;
  TGaugePage page;
};

// Each gauge's drawn part lies inside the page: the large dials' whole discs, the upper half
// of the others (their scales run over the top; below the centre only the hub is drawn).
// The large dials never cross, and the bottom dials stay inside the large dials' open bottom
// sectors (a quarter each side of straight down).
TEST_P(GaugePageFits, SixGaugesDrawnWholeAndApart) {
  const PageSize size = GetParam();
  // Created at the form's size and then laid out for the tested page, so the places checked are
  // the ones a resize leaves behind.
  page.CreateGauges(&canvas, 786, 295);
  page.LayoutGauges(size.width, size.height);
  for (const TRoundGauge* g : {page.gaugeRpm.get(), page.gaugeSpeed.get(),
                               page.gaugeCoolant.get(), page.gaugeBattery.get(),
                               page.gaugeConsumption.get(), page.gaugeLoad.get()}) {
    SCOPED_TRACE(g->caption);
    EXPECT_GT(g->radius, 0);
    EXPECT_GE(g->centerX - g->radius, 0) << "cut off on the left";
    EXPECT_LE(g->centerX + g->radius, size.width) << "cut off on the right";
    EXPECT_GE(g->centerY - g->radius, 0) << "cut off at the top";
    EXPECT_LE(g->centerY, size.height) << "below the page";
  }
  for (const TRoundGauge* large : {page.gaugeRpm.get(), page.gaugeSpeed.get()}) {
    EXPECT_LE(large->centerY + large->radius, size.height) << large->caption << " cut off";
  }
  // At 800 x 400 the centres are 600 - 200 = 400 apart and the radii add up to 390, which leaves
  // 10 pixels between the dials.
  EXPECT_GE(page.gaugeRpm->centerX - page.gaugeSpeed->centerX,
            page.gaugeRpm->radius + page.gaugeSpeed->radius)
      << "the two large dials overlap";
  // The sector's edges run at 45 degrees to either side of straight down, and (dy - dx) / sqrt(2)
  // is the distance from the small dial's centre to the nearer edge. On the form's page load lies
  // 275 - 147 = 128 straight below speed, which gives about 90.5 against a radius of 68.
  const auto inOpenSector = [](const TRoundGauge& large, const TRoundGauge& small) {
    const double dx = std::abs(small.centerX - large.centerX);
    const double dy = small.centerY - large.centerY;
    return (dy - dx) / std::sqrt(2.0) >= small.radius;
  };
  EXPECT_TRUE(inOpenSector(*page.gaugeSpeed, *page.gaugeLoad));
  EXPECT_TRUE(inOpenSector(*page.gaugeRpm, *page.gaugeConsumption));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, GaugePageFits,
    ::testing::Values(PageSize{"Form", 786, 295}, PageSize{"TwiceAsWide", 800, 400},
                      PageSize{"JustNarrower", 800, 401}, PageSize{"Screen800x480", 792, 375},
                      PageSize{"Screen1024x600", 1016, 495},
                      PageSize{"Screen1024x768", 1016, 663},
                      PageSize{"Screen1280x1024", 1272, 919},
                      PageSize{"Screen1920x1080", 1912, 975}, PageSize{"Square", 600, 600},
                      PageSize{"Portrait", 480, 800}),
    [](const auto& info) { return std::string(info.param.name); });

class GaugePageTest : public ::testing::Test {
 protected:
  RecordingCanvas canvas;
  TGaugePage page;
};

TEST_F(GaugePageTest, LayoutBeforeCreationDoesNothing) {
  page.LayoutGauges(786, 295);
  page.PaintGauges();
  EXPECT_EQ(page.gaugeRpm, nullptr);
  EXPECT_TRUE(canvas.Calls().empty());
}

TEST_F(GaugePageTest, LayoutReplacesAllSixAndNothingElse) {
  page.CreateGauges(&canvas, 786, 295);
  // A value set by hand shows that the layout moves the existing gauges; newly built ones would
  // start at 0 again.
  page.gaugeSpeed->value = 88;
  page.LayoutGauges(800, 400);
  // 800 x 400 is exactly 2:1, where both layout tables hold the same places, so the plain formulas
  // can serve as the expectation.
  const TGaugeLayout expected = GaugeLayout(800, 400);
  const std::vector<std::pair<TRoundGauge*, TGaugePlace>> placed = {
      {page.gaugeRpm.get(), expected.rpm},         {page.gaugeSpeed.get(), expected.speed},
      {page.gaugeCoolant.get(), expected.coolant}, {page.gaugeBattery.get(), expected.battery},
      {page.gaugeConsumption.get(), expected.consumption}, {page.gaugeLoad.get(), expected.load}};
  for (const auto& [gauge, place] : placed) {
    EXPECT_EQ((TGaugePlace{gauge->centerX, gauge->centerY, gauge->radius}), place);
  }
  EXPECT_EQ(page.gaugeSpeed->value, 88);
  EXPECT_TRUE(canvas.Calls().empty());  // the new layout shows at the next paint
}

// Each gauge's dial, then its needle, in the page's order; later gauges paint over earlier.
TEST_F(GaugePageTest, PaintDrawsDialThenNeedleOfEachGaugeInOrder) {
  page.CreateGauges(&canvas, 786, 295);
  page.PaintGauges();

  std::vector<int> arcLefts;
  // An arc's first argument is the left edge of its box, centre x minus radius, which points to
  // the gauge. Coolant and battery share 393 - 68 = 325; their value texts below, "0" and "0.0",
  // tell them apart.
  for (const CanvasCall& call : canvas.Only(CanvasOp::Arc)) arcLefts.push_back(call.args[0]);
  EXPECT_EQ(arcLefts, (std::vector<int>{588 - 142, 196 - 142, 393 - 68, 393 - 68, 588 - 68,
                                         196 - 68}));

  // The value text is the last text each gauge draws; at start every value is 0.
  std::vector<std::string> valueTexts;
  std::string lastText;
  for (const CanvasCall& call : canvas.Calls()) {
    // An arc marks the start of the next dial, so the text held at that moment is the previous
    // gauge's value. At the first arc no text has been drawn yet, and the test for empty skips it.
    if (call.op == CanvasOp::Arc && !lastText.empty()) valueTexts.push_back(lastText);
    if (call.op == CanvasOp::TextOut) lastText = call.text;
  }
  // No arc follows the last gauge, so its text is added after the loop.
  valueTexts.push_back(lastText);
  EXPECT_EQ(valueTexts, (std::vector<std::string>{"0", "0", "0", "0.0", "0.0", "0"}));
}

// The page owns its gauges through unique_ptr members, so a null member means that its gauge has
// been freed.
TEST_F(GaugePageTest, DestroyReleasesAllSix) {
  page.CreateGauges(&canvas, 786, 295);
  page.DestroyGauges();
  EXPECT_EQ(page.gaugeRpm, nullptr);
  EXPECT_EQ(page.gaugeSpeed, nullptr);
  EXPECT_EQ(page.gaugeCoolant, nullptr);
  EXPECT_EQ(page.gaugeBattery, nullptr);
  EXPECT_EQ(page.gaugeConsumption, nullptr);
  EXPECT_EQ(page.gaugeLoad, nullptr);
  page.LayoutGauges(786, 295);  // a resize after destruction is harmless
  EXPECT_TRUE(canvas.Calls().empty());
}

}  // namespace
