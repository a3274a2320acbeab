#pragma once
// What the canvas's own rasterizers share: the buffer they draw into, the share of a pixel's
// square on one side of a straight edge, and Qt's raster engine's way of turning that share
// into a level and blending an opaque pen by it.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

// Rows of 0xAARRGGBB words with premultiplied alpha (an opaque RGB32 image is the same).
struct PixelRows {
  uint8_t* bits = nullptr;
  int64_t bytesPerRow = 0;
  int widthPx = 0;
  int heightPx = 0;

  uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(bits + bytesPerRow * y); }
};

// The pixels that may be written: columns left..right-1, rows top..bottom-1.
struct PixelClip {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// From a pixel's centre to its farthest corner: a pixel whose centre is farther than this
// from an edge lies wholly on one side of it.
inline constexpr double kHalfDiagonalPx = 0.70711;

// The share of a pixel's square on the inner side of a straight edge `distancePx` beyond its
// centre (negative: short of it), the edge's normal having the absolute components a >= b.
inline double SortedSquareCoverage(double distancePx, double a, double b) {
  const double t = distancePx + (a + b) / 2;  // from the square's first corner the edge meets
  if (t <= 0) return 0;
  if (t >= a + b) return 1;
  if (b < 1e-9) return t;  // an edge along a row or a column: a < t is impossible here
  if (t < b) return t * t / (2 * a * b);
  if (t <= a) return (t - b / 2) / a;
  const double rest = a + b - t;
  return 1 - rest * rest / (2 * a * b);
}

// The same for an edge whose normal has the components (nx, ny).
inline double SquareCoverage(double distancePx, double nx, double ny) {
  const double a = std::abs(nx);
  const double b = std::abs(ny);
  return a < b ? SortedSquareCoverage(distancePx, b, a) : SortedSquareCoverage(distancePx, a, b);
}

// The pixel bounds of a box: the position rounded up (or down) to a whole pixel, kept within
// low..high (whole pixels themselves) before it becomes an int. Rounded by hand: std::ceil and
// std::floor are calls into the library on a plain x86-64 target.
inline int CeilPixel(double position, int low, int high) {
  const double kept = std::clamp(position, static_cast<double>(low), static_cast<double>(high));
  const int truncated = static_cast<int>(kept);  // towards zero
  return truncated < kept ? truncated + 1 : truncated;
}

inline int FloorPixel(double position, int low, int high) {
  const double kept = std::clamp(position, static_cast<double>(low), static_cast<double>(high));
  const int truncated = static_cast<int>(kept);
  return truncated > kept ? truncated - 1 : truncated;
}

// Qt's raster engine turns a covered area into 0..255 this way.
inline uint32_t CoverageLevel(double coverage) {
  return static_cast<uint32_t>(std::clamp(coverage * 256, 0.0, 255.0));
}

// x * level / 255 per channel, rounded as Qt's BYTE_MUL does it.
inline uint32_t ChannelsTimes(uint32_t pixel, uint32_t level) {
  uint64_t t = ((uint64_t{pixel} | (uint64_t{pixel} << 24)) & 0x00ff00ff00ff00ffULL) * level;
  t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
  t &= 0x00ff00ff00ff00ffULL;
  return static_cast<uint32_t>(t) | static_cast<uint32_t>(t >> 24);
}

// Over-blending one opaque pen colour, over many pixels, is a mix by coverage: Qt's SourceOver
// becomes Source. The pen's share at each level is worked out the first time that level is met.
class PenBlend {
 public:
  explicit PenBlend(uint32_t argb) : argb_(argb) {}

  void Over(uint32_t& pixel, uint32_t level) {
    if (level == 0) return;
    if (level == 255) {
      pixel = argb_;
      return;
    }
    uint32_t& pen = penAt_[level];
    if (pen == 0) pen = ChannelsTimes(argb_, level);  // never 0: its alpha is the level
    pixel = pen + ChannelsTimes(pixel, 255 - level);
  }

 private:
  uint32_t argb_;
  uint32_t penAt_[256] = {};
};

}  // namespace platform
