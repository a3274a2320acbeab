#pragma once
// The receive side of a USB serial adapter between the line and the host, as an FTDI chip
// has it: bytes from the line collect in a packet of up to 62 bytes, and the packet goes to
// the host when the chip's latency timer expires or the packet is full. The timer runs
// freely with a period of the latency (the chip sends a packet, if only its status bytes,
// at every expiry) and starts again whenever a full packet goes out. So a byte waits up to
// the latency before the host sees it, and the host sees bursts at most one a period, apart
// from full packets. The caller supplies the time, as for the line.

#include <deque>
#include <functional>
#include <vector>

#include "tools/ecu-sim/reply_codec.h"

namespace ecusim {

constexpr size_t kAdapterPacketBytes = 62;  // a 64-byte USB packet less two status bytes

enum class WriteResult { kOk, kWouldBlock, kFailed };

class UsbAdapter {
 public:
  using Done = std::function<void(double doneS)>;

  // The timer's first period starts at time 0.
  explicit UsbAdapter(double latencyS) : latencyS_(latencyS) {}

  // Takes bytes that reached the chip from the line at `arrivalS`, which never goes back
  // from one call to the next.
  void Receive(const uint8_t* bytes, size_t count, double arrivalS);
  // `done` runs with the time the last byte received so far has been written to the host.
  void WhenDelivered(Done done);

  // When the next packet is due at the host; infinity when nothing is held.
  double NextDeliveryS() const;
  // Writes every packet due at `nowS` to `fd`, whole or, on a full line, up to where the
  // line took it (kWouldBlock; the rest goes first on the next call). kFailed: a write
  // error; the packets stay.
  WriteResult Deliver(int fd, double nowS);
  void Clear();

 private:
  struct Packet {
    Bytes bytes;
    double deliverS;
    std::vector<Done> done;
    size_t sent = 0;
  };

  double NextExpiryS(double timeS) const;

  double latencyS_;
  double timerStartS_ = 0;    // the timer expires at timerStartS_ + k * latencyS_, k >= 1
  std::deque<Packet> packets_;
  bool lastIsFilling_ = false;  // the last packet still takes bytes until it is due or full
};

}  // namespace ecusim
