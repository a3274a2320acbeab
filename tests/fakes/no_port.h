#pragma once
// A serial device whose port is never there: every open fails, so a reader thread retries the
// open every 100 ms and sends no notification.

#include <cerrno>

#include "platform/serial_port.h"

namespace fakes {

class NoPort : public platform::SerialDevice {
 public:
  int Open(const std::string&) override { return platform::kInvalidHandle; }
  int LastOpenError() const override { return ENOENT; }
  bool SetLine4800_8N1(int) override { return false; }
  bool SetTimeouts(int, const platform::SerialTimeouts&) override { return false; }
  int Read(int, uint8_t*, int) override { return 0; }
  int Write(int, const uint8_t*, int) override { return 0; }
  bool Close(int) override { return false; }
};

}  // namespace fakes
