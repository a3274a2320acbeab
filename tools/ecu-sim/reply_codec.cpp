/*
 * Converts engine values to and from the eight value bytes and builds the request and reply
 * frames. EncodeValues scales, rounds and clamps, DecodeValues multiplies back by the same steps,
 * and Quantise chains the two to show what survives the trip.
 */
#include "tools/ecu-sim/reply_codec.h"

#include <algorithm>
#include <cmath>

namespace ecusim {
namespace {

// Rounds value/step to the nearest whole count within [0, maxCount].
int Count(double value, double step, int maxCount) {
  const double count = std::round(value / step);
  if (!(count > 0)) return 0;  // also NaN
  // Compared while still a double, because casting one beyond int's range is undefined; infinity
  // ends here too.
  return count >= maxCount ? maxCount : static_cast<int>(count);
}

}  // namespace

uint8_t Checksum(const uint8_t* bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum & 0xFF);
}

const Bytes& ReadRequest() {
  static const Bytes request = [] {
    // The length 0x1A is 26: two command bytes and eight addresses of three bytes each.
    Bytes frame = {kHeader, kEcuAddress, kTesterAddress, 0x1A, 0xA8, 0x00};
    for (uint8_t address : {0x0E, 0x0F, 0x10, 0x20, 0x08, 0x1C, 0x07, 0x2E}) {
      frame.insert(frame.end(), {0x00, 0x00, address});
    }
    frame.push_back(Checksum(frame.data(), frame.size()));
    return frame;
  }();
  return request;
}

ValueBytes EncodeValues(const EngineSample& values) {
  // Quarter revolutions, high byte first: 800 rpm is 3200 counts, sent as 0x0C 0x80.
  const int rpmQuarters = Count(values.rpm, 0.25, 0xFFFF);
  // The offset of 40 lets one byte carry -40 to 215 degrees: 90 is sent as 130.
  const int coolant = std::clamp(values.coolantC + 40, 0, 255);
  return {static_cast<uint8_t>(rpmQuarters >> 8),
          static_cast<uint8_t>(rpmQuarters & 0xFF),
          static_cast<uint8_t>(Count(values.speedKmh, 1.0, 255)),
          static_cast<uint8_t>(Count(values.injMs, 0.256, 255)),
          static_cast<uint8_t>(coolant),
          static_cast<uint8_t>(Count(values.batteryV, 0.08, 255)),
          static_cast<uint8_t>(Count(values.loadPct, 100.0 / 255.0, 255)),
          static_cast<uint8_t>(Count(values.fuelLevel, 0.02, 255))};
}

EngineSample DecodeValues(const ValueBytes& b) {
  EngineSample s;
  s.rpm = (b[0] * 256 + b[1]) * 0.25;
  s.speedKmh = b[2];
  s.injMs = b[3] * 0.256;
  s.coolantC = b[4] - 40;
  s.batteryV = b[5] * 0.08;
  // Multiplying by 1.0 / 255 can differ from dividing by 255 in the last bit, so the form of this
  // line matters.
  s.loadPct = b[6] * 100 * (1.0 / 255);
  s.fuelLevel = b[7] * 0.02;
  return s;
}

EngineSample Quantise(const EngineSample& values) { return DecodeValues(EncodeValues(values)); }

Bytes BuildReply(const ValueBytes& bytes) {
  Bytes frame = {kHeader, kTesterAddress, kEcuAddress, 0x09, kReplyCode};
  frame.insert(frame.end(), bytes.begin(), bytes.end());
  frame.push_back(Checksum(frame.data(), frame.size()));
  return frame;
}

}  // namespace ecusim
