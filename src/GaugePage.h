#pragma once
// The six gauges of the page "Приборы", all drawn on the one canvas of its paint box: two large
// dials (engine speed right, vehicle speed left), coolant between them at the top, and battery,
// consumption and engine load along the bottom edge.
//
// The main window holds a TGaugePage (its six pointers are the window's gauges) and calls
// CreateGauges at the end of its constructor, LayoutGauges from FormResize, PaintGauges from
// pbGaugesPaint and DestroyGauges from its destructor. The refresh tick writes `value` (and
// the consumption gauge's `caption` and `divisor`) straight into the gauges.
// Only the user-interface thread touches them.

#include <cstdint>
#include <memory>

#include "platform/canvas.h"
#include "src/Gauge.h"

struct TGaugePlace {
  int32_t x = 0;
  int32_t y = 0;
  int32_t radius = 0;
  bool operator==(const TGaugePlace&) const = default;
};

// Where the six gauges sit in a paint box of width x height pixels, in the order rpm, speed,
// coolant, battery, consumption, load. Not clamped: small boxes give overlapping dials and
// radii of zero or less.
struct TGaugeLayout {
  TGaugePlace rpm, speed, coolant, battery, consumption, load;
};
TGaugeLayout GaugeLayout(int32_t widthPx, int32_t heightPx);

// Where the page puts them: on a paint box at least twice as wide as high, GaugeLayout's
// places exactly; on a narrower one, GaugeLayout's places in the widest box twice as wide as
// high (the full width, half of it high) centred between top and bottom, so that at every size
// the dials are drawn whole and apart.
TGaugeLayout GaugePageLayout(int32_t widthPx, int32_t heightPx);

struct TGaugePage {
  TGaugePage() = default;
  TGaugePage(const TGaugePage&) = delete;
  TGaugePage& operator=(const TGaugePage&) = delete;
  ~TGaugePage() { DestroyGauges(); }

  // Creates and configures the six gauges in order, placed by GaugePageLayout for a paint box
  // of the given size, drawing on `canvas` (not owned; it must outlive the gauges), then sets
  // every value to 0.
  void CreateGauges(platform::Canvas* canvas, int32_t widthPx, int32_t heightPx);

  // Re-places the six gauges by GaugePageLayout for the paint box's new size; does nothing
  // until they exist.
  void LayoutGauges(int32_t widthPx, int32_t heightPx);

  // DrawDial, then DrawNeedle, of each gauge in order; clears nothing itself.
  void PaintGauges();

  // Deletes the gauges in order; afterwards the pointers are null.
  void DestroyGauges();

  std::unique_ptr<TRoundGauge> gaugeRpm;
  std::unique_ptr<TRoundGauge> gaugeSpeed;
  std::unique_ptr<TRoundGauge> gaugeCoolant;
  std::unique_ptr<TRoundGauge> gaugeBattery;
  std::unique_ptr<TRoundGauge> gaugeConsumption;
  std::unique_ptr<TRoundGauge> gaugeLoad;
};
