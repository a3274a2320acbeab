/*
 * Turns six fixed configuration tables into round gauges and keeps them placed and painted on one
 * shared canvas. Creation computes a layout from the paint box size, builds each gauge from its
 * table and its place, and starts it at value 0. A resize runs the same layout computation again
 * but hands over only positions and radii. Painting and destruction go through the gauges in the
 * same fixed order and accept ones that do not exist.
 */
#include "src/GaugePage.h"

#include <initializer_list>
#include <vector>
#include <string>

using platform::Color;
using platform::Rgb;

namespace {

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kBlue = Rgb(0, 0, 255);
constexpr Color kGreen = Rgb(0, 153, 0);
constexpr Color kOlive = Rgb(153, 153, 0);
constexpr Color kDarkRed = Rgb(153, 0, 0);
constexpr Color kGrey = Rgb(153, 153, 153);

// One gauge's configuration; fields left at a gauge default by the page keep it here too.
struct GaugeConfig {
  // The tables below fill these fields by position, and neighbouring int32_t entries can be
  // swapped without a compile error.
  int32_t deadAngle;
  int32_t maxValue;
  int32_t majorStep;
  int32_t mediumStep;
  bool setsMinValue;  // minValue is written right after construction
  int32_t minValue;
  std::vector<TColorZone> zones;  // in order of addition
  const char* caption;
  int32_t tickStep;
  int32_t divisor;
  int32_t labelFontSize;
  int32_t tickLength;
  bool showDecimal;
  // In each table the arc runs from deadAngle to 360 - deadAngle, such as 135 to 225 for coolant,
  // so the three change together.
  int32_t arcStart;
  int32_t arcEnd;
};

const GaugeConfig kRpm{45, 8000, 1000, 500, false, 0,
                       {{0, 3500, kGreen}, {3500, 6250, kOlive}, {6250, 8000, kDarkRed}},
                       "x1000об/мин", 100, 1000, 22, 10, false, 45, 315};
const GaugeConfig kSpeed{45, 200, 20, 10, false, 0,
                         {{0, 69, kGrey}, {70, 99, kGreen}, {100, 140, kOlive},
                          {140, 200, kDarkRed}},
                         "км/ч", 5, 1, 17, 10, false, 45, 315};
// Zone order matters here: green is added last and covers the red from 105 to 110, so red shows
// only above 110.
const GaugeConfig kCoolant{135, 120, 30, 10, true, 60,
                           {{105, 120, kDarkRed}, {60, 80, kOlive}, {80, 110, kGreen}},
                           "°C", 5, 1, 14, 5, false, 135, 225};
// The scale is in tenths: with divisor 10 and showDecimal, a value of 125 reads 12.5.
const GaugeConfig kBattery{90, 160, 20, 10, true, 80,
                           {{80, 100, kDarkRed}, {140, 160, kDarkRed}, {100, 140, kGreen}},
                           "В", 5, 10, 14, 5, true, 90, 270};
const GaugeConfig kConsumption{90, 30, 10, 5, true, 0,
                               {{4, 14, kGreen}, {14, 30, kDarkRed}, {0, 4, kGrey}},
                               "л/100", 1, 1, 14, 5, true, 90, 270};
const GaugeConfig kLoad{90, 100, 50, 10, true, 0, {}, "нагрузка,%", 5, 1, 14, 5, false, 90, 270};

std::unique_ptr<TRoundGauge> MakeGauge(const TGaugePlace& place, const GaugeConfig& config,
                                       platform::Canvas* canvas) {
  // The last three arguments are the text, needle and arc colours; they share one type, so their
  // order is not checked.
  auto gauge = std::make_unique<TRoundGauge>(place.x, place.y, place.radius, config.deadAngle,
                                             config.maxValue, config.majorStep,
                                             config.mediumStep, canvas, kWhite, kRed, kBlue);
  if (config.setsMinValue) gauge->minValue = config.minValue;
  for (const TColorZone& zone : config.zones) gauge->AddZone(zone.from, zone.to, zone.color);
  gauge->caption = config.caption;
  gauge->tickStep = config.tickStep;
  gauge->divisor = config.divisor;
  gauge->labelFontSize = config.labelFontSize;
  gauge->tickLength = config.tickLength;
  gauge->showDecimal = config.showDecimal;
  gauge->arcStart = config.arcStart;
  gauge->arcEnd = config.arcEnd;
  return gauge;
}

void Place(TRoundGauge& gauge, const TGaugePlace& place) {
  gauge.SetGeometry(place.x, place.y, place.radius);
}

}  // namespace

// Integer divisions truncating toward zero, in this order: (W / 4) * 3 is not 3W / 4.
TGaugeLayout GaugeLayout(int32_t widthPx, int32_t heightPx) {
  const int32_t quarterW = widthPx / 4;
  const int32_t largeRadius = heightPx / 2 - 5;
  const int32_t smallRadius = heightPx / 4 - 5;
  // The bottom gauges sit 20 pixels above the edge, so at 800 x 400 their radius of 95 reaches
  // below the box; their arcs, 90 to 270, use only the upper half.
  const int32_t bottomY = heightPx - 20;
  return {
      .rpm = {quarterW * 3, heightPx / 2, largeRadius},
      .speed = {quarterW, heightPx / 2, largeRadius},
      .coolant = {widthPx / 2, heightPx / 4, smallRadius},
      .battery = {widthPx / 2, bottomY, smallRadius},
      .consumption = {quarterW * 3, bottomY, smallRadius},
      .load = {quarterW, bottomY, smallRadius},
  };
}

TGaugeLayout GaugePageLayout(int32_t widthPx, int32_t heightPx) {
  // Widened to 64 bits because doubling a large height could overflow int32_t.
  if (int64_t(widthPx) >= 2 * int64_t(heightPx)) return GaugeLayout(widthPx, heightPx);
  const int32_t boxHeightPx = widthPx / 2;
  // For 600 x 800 the box is 300 high and starts at 250, so the rpm centre moves from y 150 to
  // 400.
  const int32_t boxTopPx = (heightPx - boxHeightPx) / 2;
  TGaugeLayout layout = GaugeLayout(widthPx, boxHeightPx);
  for (TGaugePlace* place : {&layout.rpm, &layout.speed, &layout.coolant, &layout.battery,
                             &layout.consumption, &layout.load}) {
    place->y += boxTopPx;
  }
  return layout;
}

void TGaugePage::CreateGauges(platform::Canvas* canvas, int32_t widthPx, int32_t heightPx) {
  const TGaugeLayout layout = GaugePageLayout(widthPx, heightPx);
  gaugeRpm = MakeGauge(layout.rpm, kRpm, canvas);
  gaugeSpeed = MakeGauge(layout.speed, kSpeed, canvas);
  gaugeCoolant = MakeGauge(layout.coolant, kCoolant, canvas);
  gaugeBattery = MakeGauge(layout.battery, kBattery, canvas);
  gaugeConsumption = MakeGauge(layout.consumption, kConsumption, canvas);
  gaugeLoad = MakeGauge(layout.load, kLoad, canvas);
  for (TRoundGauge* gauge : {gaugeRpm.get(), gaugeSpeed.get(), gaugeCoolant.get(),
                             gaugeBattery.get(), gaugeConsumption.get(), gaugeLoad.get()}) {
    // Zero lies below the coolant and battery scales, so their needles start one unit before the
    // scale, where 59 and 79 would be.
    gauge->value = 0;
  }
}

void TGaugePage::LayoutGauges(int32_t widthPx, int32_t heightPx) {
  // Place dereferences every pointer, so a resize that arrives before creation has to stop here.
  if (!gaugeRpm || !gaugeSpeed || !gaugeCoolant || !gaugeBattery || !gaugeConsumption ||
      !gaugeLoad) {
    return;
  }
  const TGaugeLayout layout = GaugePageLayout(widthPx, heightPx);
  Place(*gaugeRpm, layout.rpm);
  Place(*gaugeSpeed, layout.speed);
  Place(*gaugeCoolant, layout.coolant);
  Place(*gaugeBattery, layout.battery);
  Place(*gaugeConsumption, layout.consumption);
  Place(*gaugeLoad, layout.load);
}

// Later gauges paint over earlier ones where they overlap.
void TGaugePage::PaintGauges() {
  for (TRoundGauge* gauge : {gaugeRpm.get(), gaugeSpeed.get(), gaugeCoolant.get(),
                             gaugeBattery.get(), gaugeConsumption.get(), gaugeLoad.get()}) {
    if (!gauge) continue;
    gauge->DrawDial();
    gauge->DrawNeedle();
  }
}

// Resetting an empty pointer does nothing, so the destructor may run this again after an explicit
// call. Without these resets the members would be destroyed in reverse order of declaration.
void TGaugePage::DestroyGauges() {
  gaugeRpm.reset();
  gaugeSpeed.reset();
  gaugeCoolant.reset();
  gaugeBattery.reset();
  gaugeConsumption.reset();
  gaugeLoad.reset();
}
