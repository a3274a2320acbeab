/*
 * Turns queued pieces into timed writes, driven by the caller's clock: NextDueS tells how long to
 * wait and Pump sends what has become due. Pump works on the front piece, and lastByteS_ carries
 * the line's schedule from one piece to the next.
 */
#include "tools/ecu-sim/line_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace ecusim {

LineOutput::LineOutput(bool pacing, double adapterLatencyS) : pacing_(pacing) {
  if (adapterLatencyS > 0) adapter_.emplace(adapterLatencyS);
}

void LineOutput::Queue(Bytes bytes, double notBeforeS, Done done) {
  // An empty piece is dropped and its done never runs.
  if (bytes.empty()) return;
  pieces_.push_back({std::move(bytes), notBeforeS, pacing_, std::move(done)});
}

void LineOutput::QueuePaced(Bytes bytes, double notBeforeS, Done done) {
  if (bytes.empty()) return;
  pieces_.push_back({std::move(bytes), notBeforeS, true, std::move(done)});
}

double LineOutput::DueS(const Piece& piece) const {
  if (!piece.paced) return piece.notBeforeS;
  // The line is free again once the previous byte is out; a byte is due a byte time after
  // it began.
  const double startS = piece.sent == 0 ? std::max(piece.notBeforeS, lastByteS_) : lastByteS_;
  return startS + kByteTimeS;
}

double LineOutput::NextDueS() const {
  const double lineS =
      pieces_.empty() ? std::numeric_limits<double>::infinity() : DueS(pieces_.front());
  return adapter_ ? std::min(lineS, adapter_->NextDeliveryS()) : lineS;
}

double LineOutput::EndS(double nowS) const {
  double endS = lastByteS_;
  for (const Piece& piece : pieces_) {
    const size_t left = piece.bytes.size() - piece.sent;
    if (piece.paced) {
      // The start rule of DueS, applied to all the bytes left: 14 paced bytes on a free line take
      // about 29.2 ms.
      const double startS = piece.sent == 0 ? std::max(piece.notBeforeS, endS) : endS;
      endS = startS + static_cast<double>(left) * kByteTimeS;
    } else {
      endS = std::max(endS, piece.notBeforeS);
    }
  }
  return std::max(endS, nowS);
}

ssize_t LineOutput::Send(int fd, const uint8_t* bytes, size_t count, double arrivalS) {
  if (!adapter_) return ::write(fd, bytes, count);
  adapter_->Receive(bytes, count, arrivalS);
  return static_cast<ssize_t>(count);
}

LineOutput::Result LineOutput::Pump(int fd, double nowS) {
  while (!pieces_.empty()) {
    Piece& piece = pieces_.front();
    const double dueS = DueS(piece);
    if (dueS > nowS) break;
    // One paced byte per round; the loop then works out the next due time, so a late call catches
    // up byte by byte.
    const size_t count = piece.paced ? 1 : piece.bytes.size() - piece.sent;
    const ssize_t written =
        Send(fd, piece.bytes.data() + piece.sent, count, piece.paced ? dueS : nowS);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN ? Result::kWouldBlock : Result::kFailed;
    }
    piece.sent += static_cast<size_t>(written);
    // Advancing to the due time instead of nowS keeps a late call from shifting the rest of the
    // schedule.
    if (piece.paced) lastByteS_ = dueS;
    else lastByteS_ = std::max(lastByteS_, nowS);
    if (piece.sent == piece.bytes.size()) {
      // Moved out before pop_front destroys the piece, and run after it, so the callback may queue
      // further pieces.
      Done done = std::move(piece.done);
      pieces_.pop_front();
      if (done && adapter_) adapter_->WhenDelivered(std::move(done));
      else if (done) done(nowS);
    }
  }
  return adapter_ ? adapter_->Deliver(fd, nowS) : Result::kOk;
}

// Dropped pieces get no done call. lastByteS_ stays, so a paced piece queued next still keeps its
// distance from the last byte.
void LineOutput::Clear() {
  pieces_.clear();
  if (adapter_) adapter_->Clear();
}

}  // namespace ecusim
