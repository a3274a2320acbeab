#pragma once
// The bytes the simulator sends, queued in order and written to the line at 4800 baud: a
// byte of 10 bits is handed to the pseudo-terminal 2.083 ms after the previous one, at the
// moment its stop bit would have ended on a real line. Without pacing a piece goes out
// whole as soon as it is due. The caller supplies the time, so the schedule can be checked
// without waiting.

#include <deque>
#include <functional>

#include "tools/ecu-sim/reply_codec.h"

namespace ecusim {

constexpr double kByteTimeS = 10.0 / 4800.0;

class LineOutput {
 public:
  using Done = std::function<void(double doneS)>;

  explicit LineOutput(bool pacing) : pacing_(pacing) {}

  // Queues `bytes` to start no earlier than `notBeforeS`. `paced` overrides the line's
  // setting for this piece; `done` runs with the time its last byte was written.
  void Queue(Bytes bytes, double notBeforeS, Done done = {});
  void QueuePaced(Bytes bytes, double notBeforeS, Done done = {});

  // When the next byte is due; infinity when nothing is queued.
  double NextDueS() const;
  // When the last queued byte will have been written (or `nowS` if that is earlier).
  double EndS(double nowS) const;
  bool Idle() const { return pieces_.empty(); }

  enum class Result { kOk, kWouldBlock, kFailed };
  // Writes every byte that is due at `nowS` to `fd`. kWouldBlock: the line is full; the rest
  // waits for the next call. kFailed: a write error (the far end has gone); the queue stays.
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

  bool pacing_;
  std::deque<Piece> pieces_;
  double lastByteS_ = -1e9;  // when the latest byte was due
};

}  // namespace ecusim
