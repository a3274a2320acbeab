#pragma once
// A solid fill without antialiasing of a circle or a circle's sector, written straight into a
// buffer of 32-bit pixels. A pixel takes the colour when its centre lies inside the shape, as
// Qt's raster engine fills a path without antialiasing: a centre on a left or top edge is
// outside, one on a right or bottom edge inside. Qt flattens arcs into short lines first, so
// along a curve a pixel whose centre lies within a hair of the edge may go the other way.

#include "platform/canvas.h"
#include "platform/pixel_coverage.h"

namespace platform {

// In the buffer's coordinates, where pixel (x, y) is the square from (x, y) to (x + 1, y + 1).
// Angles are Qt's: degrees counter-clockwise from 3 o'clock as seen on the screen.
struct Sector {
  double centerX = 0;
  double centerY = 0;
  double radiusPx = 0;
  double startDeg = 0;
  double sweepDeg = 360;  // counter-clockwise; 360 or more: the whole circle
};

// Writes `color` (opaque) to the sector's pixels inside `clip` (itself inside the buffer).
void FillSector(const PixelRows& rows, const PixelClip& clip, const Sector& sector, Color color);

}  // namespace platform
