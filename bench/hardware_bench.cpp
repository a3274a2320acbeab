// What one read cycle costs the reader thread apart from the line's own time: decoding work
// against the scripted line, and the adapter's round trip over a pseudo-terminal with a
// thread playing the ECU (echo and reply at once, no baud-rate pacing).

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "src/Hardware.h"
#include "tests/fakes/manual_clock.h"
#include "tests/fakes/scripted_line.h"
#include "tests/pty_pair.h"

namespace {

const std::array<uint8_t, 8> kValues{0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64};

void BM_ReadSampleScriptedLine(benchmark::State& state) {
  fakes::ManualClock clock;
  fakes::ScriptedLine line(clock);
  platform::SystemRandom random;
  TNIVRA ecu(line, clock, random);
  ecu.Open(false, "COM1");
  ecu.Configure();
  line.SetEcho(true);
  line.SetResponder(fakes::AnswerEachRequest([] { return kValues; }));
  EngineSample sample;
  int64_t cycles = 0;
  for (auto _ : state) {
    if (ecu.ReadSample(sample) != kStatusGood) state.SkipWithError("cycle failed");
    benchmark::DoNotOptimize(sample);
    if (++cycles % 1024 == 0) line.ClearWrites();
  }
}
BENCHMARK(BM_ReadSampleScriptedLine);

void BM_ReadSampleDemo(benchmark::State& state) {
  fakes::ManualClock clock;
  fakes::ScriptedLine line(clock);
  platform::SystemRandom random;
  TNIVRA ecu(line, clock, random);
  ecu.Open(true, "COM1");
  ecu.Open(true, "COM1");
  EngineSample sample;
  for (auto _ : state) {
    ecu.ReadSample(sample);
    benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_ReadSampleDemo);

void BM_ReadSampleOverPty(benchmark::State& state) {
  test::PtyPair pty;
  platform::PosixSerialDevice device;
  platform::SystemRandom random;
  TNIVRA ecu(device, platform::SystemClock(), random);
  if (!pty.ok() || !ecu.Open(false, pty.slavePath()) || !ecu.Configure()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread far([&] {
    const auto reply = fakes::EcuReply(kValues);
    while (!stop) {
      const auto request = pty.ReadMaster(31, 100);
      if (request.size() != 31) continue;
      pty.WriteMaster(request);
      pty.WriteMaster(reply);
    }
  });
  EngineSample sample;
  for (auto _ : state) {
    if (ecu.ReadSample(sample) != kStatusGood) state.SkipWithError("cycle failed");
  }
  stop = true;
  far.join();
  ecu.Close();
}
BENCHMARK(BM_ReadSampleOverPty)->UseRealTime();

}  // namespace
