#pragma once
// The bytes the simulator sends, queued in order and written to the line at 4800 baud: a
// byte of 10 bits is handed to the pseudo-terminal 2.083 ms after the previous one, at the
// moment its stop bit would have ended on a real line. Without pacing a piece goes out
// whole as soon as it is due. With an adapter latency the bytes pass through a USB serial
// adapter's receive side on their way (see usb_adapter.h): they leave the line on the same
// schedule and reach the pseudo-terminal when the adapter delivers them. The caller supplies
// the time, so the schedule can be checked without waiting.

#include <deque>
#include <functional>
#include <optional>

#include "tools/ecu-sim/reply_codec.h"
#include "tools/ecu-sim/usb_adapter.h"

namespace ecusim {

constexpr double kByteTimeS = 10.0 / 4800.0;

class LineOutput {
 public:
  using Done = std::function<void(double doneS)>;

  // adapterLatencyS 0: no adapter, every byte is written to the line when it is due.
  explicit LineOutput(bool pacing, double adapterLatencyS = 0);

  // Queues `bytes` to start no earlier than `notBeforeS`. `paced` overrides the line's
  // setting for this piece; `done` runs with the time its last byte was written.
  void Queue(Bytes bytes, double notBeforeS, Done done = {});
  void QueuePaced(Bytes bytes, double notBeforeS, Done done = {});

  // When the next byte is due, on the line or from the adapter; infinity when nothing waits.
  double NextDueS() const;
  // When the last queued byte will have been on the line (or `nowS` if that is earlier); the
  // adapter's delay does not count, the far end's timing is the line's.
  double EndS(double nowS) const;
  // Nothing waits for the line (the adapter may still hold bytes).
  bool Idle() const { return pieces_.empty(); }

  using Result = WriteResult;
  // Writes every byte that is due at `nowS` to `fd`. kWouldBlock: the line is full; the rest
  // waits for the next call. kFailed: a write error (the far end has gone); the queue stays.
  // With an adapter, `done` runs when the adapter has written the piece's last byte.
  Result Pump(int fd, double nowS);
  void Clear();

 private:
  struct Piece {
    Bytes bytes;
    double notBeforeS;
    bool paced;
    Done done;
    size_t sent = 0;
  };

  double DueS(const Piece& piece) const;
  ssize_t Send(int fd, const uint8_t* bytes, size_t count, double arrivalS);

  bool pacing_;
  std::deque<Piece> pieces_;
  double lastByteS_ = -1e9;  // when the latest byte was due
  std::optional<UsbAdapter> adapter_;
};

}  // namespace ecusim
