#pragma once
// Antialiased outlines of circles and circular arcs, drawn straight into a buffer of 32-bit
// pixels. Each pixel gets the share of its square that the pen covers (an arc of pen width w
// covers the points within w/2 of it, which gives an arc round ends), quantised and blended
// as Qt's raster engine blends an opaque pen over its pixels: the same pixels as Qt's own
// antialiased stroke within a few levels, at a fraction of its cost.

#include "platform/canvas.h"
#include "platform/pixel_coverage.h"

namespace platform {

// In the buffer's coordinates, where pixel (x, y) is the square from (x, y) to (x + 1, y + 1).
// Angles are Qt's: degrees counter-clockwise from 3 o'clock as seen on the screen.
struct RingArc {
  double centerX = 0;
  double centerY = 0;
  double radiusPx = 0;
  double penWidthPx = 1;
  double startDeg = 0;
  double sweepDeg = 360;  // counter-clockwise; 360 or more: the whole circle, without ends
};

// Blends `color` (opaque) over the arc's pixels inside `clip` (itself inside the buffer).
void DrawRingArc(const PixelRows& rows, const PixelClip& clip, const RingArc& arc, Color color);

}  // namespace platform
