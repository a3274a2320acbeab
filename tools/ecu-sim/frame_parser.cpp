/*
 * Collects received bytes in pending_ and cuts checksummed frames out of them. Feed and Expire
 * both change the buffer and then hand it to Scan, which leaves it either empty or starting with a
 * header byte whose frame is still incomplete.
 */
#include "tools/ecu-sim/frame_parser.h"

#include <algorithm>
#include <limits>

namespace ecusim {

std::vector<Bytes> FrameParser::Feed(const uint8_t* data, size_t count, double nowS) {
  std::vector<Bytes> frames;
  if (count == 0) return frames;
  pending_.insert(pending_.end(), data, data + count);
  lastByteS_ = nowS;
  Scan(frames);
  return frames;
}

std::vector<Bytes> FrameParser::Expire(double nowS) {
  std::vector<Bytes> frames;
  if (pending_.empty() || nowS < NextExpiryS()) return frames;
  pending_.erase(pending_.begin());
  ++discarded_;
  Scan(frames);
  return frames;
}

double FrameParser::NextExpiryS() const {
  return pending_.empty() ? std::numeric_limits<double>::infinity() : lastByteS_ + gapTimeoutS_;
}

void FrameParser::Reset() { pending_.clear(); }

void FrameParser::Scan(std::vector<Bytes>& frames) {
  for (;;) {
    const auto start = std::find(pending_.begin(), pending_.end(), kHeader);
    discarded_ += static_cast<size_t>(start - pending_.begin());
    pending_.erase(pending_.begin(), start);
    if (pending_.size() < 4) return;
    // Four bytes before the data and a checksum after it: a length byte of 9 means 14 bytes, and
    // 255 means 260.
    const size_t total = pending_[3] + 5u;
    if (pending_.size() < total) return;
    if (Checksum(pending_.data(), total - 1) == pending_[total - 1]) {
      frames.emplace_back(pending_.begin(), pending_.begin() + static_cast<long>(total));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(total));
    } else {
      // Only the header byte goes, since a real frame may begin within the bytes that the wrong
      // length claimed.
      pending_.erase(pending_.begin());
      ++discarded_;
    }
  }
}

}  // namespace ecusim
