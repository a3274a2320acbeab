#pragma once
// The bytes of the ECU's read-memory protocol as the simulator speaks it: the fixed read
// request it answers, and the reply that carries the eight values. Encoding is the exact
// inverse of the trip computer's decode table, so a value that went through Quantise is what
// the trip computer will decode from the reply.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/LiveData.h"

namespace ecusim {

using Bytes = std::vector<uint8_t>;
using ValueBytes = std::array<uint8_t, 8>;  // the eight requested addresses, in request order

constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kEcuAddress = 0x10;
constexpr uint8_t kTesterAddress = 0xF0;
constexpr uint8_t kReplyCode = 0xE8;  // first data byte of the reply to the read command
constexpr size_t kReplySize = 14;      // header, 9 data bytes, checksum

// Sum of the bytes modulo 256.
uint8_t Checksum(const uint8_t* bytes, size_t count);

// The fixed read request, 31 bytes, checksum 0xE8 last.
const Bytes& ReadRequest();

// Nearest representable byte values; out-of-range and NaN inputs clamp to the nearest end.
ValueBytes EncodeValues(const EngineSample& values);
// Decodes as the trip computer does, operation for operation.
EngineSample DecodeValues(const ValueBytes& bytes);
// What the trip computer will read for `values`.
EngineSample Quantise(const EngineSample& values);

// The whole reply frame: 0x80 0xF0 0x10 0x09 0xE8, the eight value bytes, the checksum.
Bytes BuildReply(const ValueBytes& bytes);

}  // namespace ecusim
