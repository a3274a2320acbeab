/*
 * Queues line bytes in packets, each stamped with the time it is due, and writes the due ones to a
 * descriptor in order. Receive fills the packet at the back, WhenDelivered hangs a callback on it,
 * and Deliver drains from the front. While lastIsFilling_ is set, the back packet exists and still
 * takes bytes.
 */
#include "tools/ecu-sim/usb_adapter.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace ecusim {

double UsbAdapter::NextExpiryS(double timeS) const {
  // The first expiry strictly after `timeS`: with a 0.016 s period from 0, a byte at 0.020 gives
  // floor(1.25) + 1 = 2 periods, so 0.032.
  return timerStartS_ + (std::floor((timeS - timerStartS_) / latencyS_) + 1) * latencyS_;
}

void UsbAdapter::Receive(const uint8_t* bytes, size_t count, double arrivalS) {
  for (size_t i = 0; i < count; ++i) {
    if (lastIsFilling_ && packets_.back().deliverS <= arrivalS) lastIsFilling_ = false;
    if (!lastIsFilling_) {
      packets_.push_back({{}, NextExpiryS(arrivalS), {}});
      lastIsFilling_ = true;
    }
    Packet& packet = packets_.back();
    packet.bytes.push_back(bytes[i]);
    if (packet.bytes.size() == kAdapterPacketBytes) {
      packet.deliverS = arrivalS;
      lastIsFilling_ = false;
      // Moves only later expiries; packets already queued keep their deliverS.
      timerStartS_ = arrivalS;
    }
  }
}

void UsbAdapter::WhenDelivered(Done done) {
  // Called right after the Receive of a piece's last byte, so that byte is still held.
  if (!packets_.empty()) packets_.back().done.push_back(std::move(done));
}

double UsbAdapter::NextDeliveryS() const {
  return packets_.empty() ? std::numeric_limits<double>::infinity() : packets_.front().deliverS;
}

WriteResult UsbAdapter::Deliver(int fd, double nowS) {
  while (!packets_.empty()) {
    Packet& packet = packets_.front();
    if (packet.deliverS > nowS) return WriteResult::kOk;
    // The flag must drop before the queue can empty, since Receive reads packets_.back() while it
    // is set.
    if (packets_.size() == 1) lastIsFilling_ = false;  // its timer expired: it is on its way
    const ssize_t written =
        ::write(fd, packet.bytes.data() + packet.sent, packet.bytes.size() - packet.sent);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN ? WriteResult::kWouldBlock : WriteResult::kFailed;
    }
    packet.sent += static_cast<size_t>(written);
    if (packet.sent < packet.bytes.size()) continue;
    // pop_front destroys the packet, so its callbacks are moved out first and run once the queue
    // no longer holds it.
    std::vector<Done> done = std::move(packet.done);
    packets_.pop_front();
    for (Done& d : done) d(nowS);
  }
  return WriteResult::kOk;
}

void UsbAdapter::Clear() {
  packets_.clear();
  lastIsFilling_ = false;
}

}  // namespace ecusim
