#pragma once
// Finds frames in the bytes that arrive from the line: hunts the header byte 0x80, takes the
// length byte, and accepts the frame only when its checksum matches. Anything else is
// passed over one byte at a time, so a frame that follows garbage or a broken frame is
// still found.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/ecu-sim/reply_codec.h"

namespace ecusim {

class FrameParser {
 public:
  // A frame start that gets no further byte for `gapTimeoutS` is given up, so a stray 0x80
  // with a large length byte cannot hold back a real frame that arrived behind it.
  explicit FrameParser(double gapTimeoutS = 0.1) : gapTimeoutS_(gapTimeoutS) {}

  // Takes bytes received at `nowS` and returns the complete, valid frames among them.
  std::vector<Bytes> Feed(const uint8_t* data, size_t count, double nowS);
  // Gives up a waiting frame start whose gap ran out by `nowS`; returns the frames found
  // in the bytes behind it.
  std::vector<Bytes> Expire(double nowS);
  // When Expire has work to do; infinity while nothing waits.
  double NextExpiryS() const;
  void Reset();

  size_t DiscardedBytes() const { return discarded_; }

 private:
  void Scan(std::vector<Bytes>& frames);

  double gapTimeoutS_;
  Bytes pending_;
  double lastByteS_ = 0;
  size_t discarded_ = 0;
};

}  // namespace ecusim
