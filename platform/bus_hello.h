#pragma once
// Logs in to the D-Bus daemon at one endpoint and says Hello, as libdbus does before a bus
// connection is usable, all within a deadline. libdbus waits for these answers with no limit of
// ours (and aborts the process when its own 25 s run out); a daemon that has answered here is
// handed to it. Blocks the calling thread up to the deadline (and, for a tcp host name, its
// lookup); any thread may call it.

#include <string>

#include "platform/bus_address.h"

namespace platform {

struct BusHello {
  enum class Outcome {
    kAnswered,        // Hello was answered; or the login said EXTERNAL is not accepted here,
                      // which libdbus meets with its other logins
    kNothingListens,  // no socket there, refused, or closed before it said anything
    kNoLoginAnswer,   // connected, but no whole answer to the login within the deadline
    kNoHelloAnswer,   // logged in, but no reply to Hello within the deadline
    kFailed,          // the system refused a step, or the answer is not D-Bus: `reason` says
  };
  Outcome outcome = Outcome::kFailed;
  std::string reason;  // for kFailed: what went wrong, for a message
};

BusHello SayHello(const BusEndpoint& endpoint, int deadlineMs);

// True when nothing listens at any of `endpoints` now: each is a unix socket whose path is
// missing or refuses. Never waits (a unix connect is answered at once); any other endpoint
// counts as listening.
bool NothingListensAt(const std::vector<BusEndpoint>& endpoints);

}  // namespace platform
