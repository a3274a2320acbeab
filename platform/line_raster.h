#pragma once
// Antialiased straight lines with flat ends, drawn straight into a buffer of 32-bit pixels: a
// line of pen width w from a to b covers the rectangle of the points within w/2 of the segment
// measured across it and between a and b along it. Each pixel gets the share of its square
// under that rectangle, quantised and blended as Qt's raster engine blends an opaque pen: the
// same pixels as Qt's own antialiased flat-capped line within a few levels.

#include "platform/canvas.h"
#include "platform/pixel_coverage.h"

namespace platform {

// In the buffer's coordinates, where pixel (x, y) is the square from (x, y) to (x + 1, y + 1).
struct FlatLine {
  double fromX = 0;
  double fromY = 0;
  double toX = 0;
  double toY = 0;
  double penWidthPx = 1;
};

// Blends `color` (opaque) over the line's pixels inside `clip` (itself inside the buffer). A
// line of no length, or a pen of no width, covers nothing.
void DrawFlatLine(const PixelRows& rows, const PixelClip& clip, const FlatLine& line, Color color);

}  // namespace platform
