/*
 * Keeps the sums a correct trip computer should reach and moves them to and from text. AddReply
 * weighs the time since the previous valid reply with the new reply's values, and widens the stall
 * bounds when an interval was long. It depends on the last reply, tick and interval kept in Truth,
 * so replies must be added in the order they were sent. FormatTruth and ParseTruth walk the same
 * field table, and WriteFileAtomically puts the text on disk.
 */
#include "tools/ecu-sim/truth.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace ecusim {
namespace {

constexpr double kTrafficBelowKmh = 7;

// The order of the factors matters: the sums are meant to match the trip computer's to the last
// bit, and a single division by 3600000 could round differently.
double Hours(uint32_t ms) { return ms * 0.001 * (1.0 / 60) * (1.0 / 60); }

void AddInterval(TripCounter& counter, const EngineSample& s, double hours) {
  counter.distanceKm += s.speedKmh * hours;
  // Pulse length times revolutions in the interval. At 3 ms and 2000 rpm, 150 ms holds 5
  // revolutions and adds 15 ms.
  counter.injectorMs += s.injMs * 60 * s.rpm * hours;
  counter.hours += hours;
}

bool IsTraffic(const EngineSample& s) { return s.speedKmh < kTrafficBelowKmh; }

// `stalledMs` of time that may have been weighed with `a`'s values or with `b`'s.
void AddStallBound(Truth& truth, const EngineSample& a, const EngineSample& b,
                   uint32_t stalledMs) {
  if (stalledMs == 0) return;
  const double hours = Hours(stalledMs);
  const double distanceKm = std::abs(a.speedKmh - b.speedKmh) * hours;
  const double injectorMs = std::abs(a.injMs * a.rpm - b.injMs * b.rpm) * 60 * hours;
  truth.servedStallBound.distanceKm += distanceKm;
  truth.servedStallBound.injectorMs += injectorMs;
  // Traffic time can differ only when one side is traffic: the interval may then be counted whole
  // or not at all. For 360 ms (0.0001 h) between 5 and 9 km/h, the total's bound grows by 4 *
  // 0.0001 = 0.0004 km and the traffic bound by 5 * 0.0001 = 0.0005 km and 0.0001 h. The total's
  // bound gets no hours, since either weighing adds the same time.
  if (IsTraffic(a) && IsTraffic(b)) {
    truth.trafficStallBound.distanceKm += distanceKm;
    truth.trafficStallBound.injectorMs += injectorMs;
  } else if (IsTraffic(a) || IsTraffic(b)) {
    AddInterval(truth.trafficStallBound, IsTraffic(a) ? a : b, hours);
  }
}

uint32_t StalledMs(uint32_t intervalMs) { return intervalMs > kStallIntervalMs ? intervalMs : 0; }

// One table of keys and fields serves both writing and reading, so they cannot drift apart.
struct Field {
  // Each entry sets exactly one of the pointers below, and that choice selects how the value is
  // printed and parsed.
  const char* key;
  double* real = nullptr;
  uint64_t* count = nullptr;
  int32_t* integer = nullptr;
  uint32_t* tick = nullptr;
};

// The pointers lead into `t`, so the table must not outlive it. A new member of Truth reaches the
// file only through an entry here.
std::vector<Field> Fields(Truth& t) {
  return {
      {"elapsed_s", &t.elapsedS},
      {"trace_time_s", &t.traceTimeS},
      {"requests", nullptr, &t.requests},
      {"replies", nullptr, &t.replies},
      {"bad_replies", nullptr, &t.badReplies},
      {"other_frames", nullptr, &t.otherFrames},
      {"faults", nullptr, &t.faults},
      {"faults_noise", nullptr, &t.faultsNoise},
      {"faults_bad_checksum", nullptr, &t.faultsBadChecksum},
      {"faults_short_frame", nullptr, &t.faultsShortFrame},
      {"faults_silence", nullptr, &t.faultsSilence},
      {"faults_flood", nullptr, &t.faultsFlood},
      {"faults_hangup", nullptr, &t.faultsHangup},
      {"distance_km", &t.served.distanceKm},
      {"injector_ms", &t.served.injectorMs},
      {"hours", &t.served.hours},
      {"traffic_distance_km", &t.traffic.distanceKm},
      {"traffic_injector_ms", &t.traffic.injectorMs},
      {"traffic_hours", &t.traffic.hours},
      {"stall_bound_distance_km", &t.servedStallBound.distanceKm},
      {"stall_bound_injector_ms", &t.servedStallBound.injectorMs},
      {"stall_bound_hours", &t.servedStallBound.hours},
      {"traffic_stall_bound_distance_km", &t.trafficStallBound.distanceKm},
      {"traffic_stall_bound_injector_ms", &t.trafficStallBound.injectorMs},
      {"traffic_stall_bound_hours", &t.trafficStallBound.hours},
      {"last_interval_ms", nullptr, nullptr, nullptr, &t.lastIntervalMs},
      {"fuel_l", &t.fuelLitres},
      {"first_reply_s", &t.firstReplyS},
      {"last_reply_s", &t.lastReplyS},
      {"last_reply_tick_ms", nullptr, nullptr, nullptr, &t.lastReplyTickMs},
      {"trace_distance_km", &t.traceDistanceKm},
      {"trace_distance_replies_km", &t.traceDistanceRepliesKm},
      {"last_rpm", &t.last.rpm},
      {"last_speed_kmh", &t.last.speedKmh},
      {"last_inj_ms", &t.last.injMs},
      {"last_coolant_c", nullptr, nullptr, &t.last.coolantC},
      {"last_battery_v", &t.last.batteryV},
      {"last_load_pct", &t.last.loadPct},
      {"last_fuel_level", &t.last.fuelLevel},
  };
}

bool SetField(const Field& field, const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  // The strto functions set errno on a value out of range but do not clear it on success, so an
  // old error would otherwise refuse a good number.
  errno = 0;
  if (field.real) *field.real = std::strtod(text.c_str(), &end);
  if (field.count) *field.count = std::strtoull(text.c_str(), &end, 10);
  if (field.integer) *field.integer = static_cast<int32_t>(std::strtol(text.c_str(), &end, 10));
  if (field.tick) *field.tick = static_cast<uint32_t>(std::strtoul(text.c_str(), &end, 10));
  // Text without digits fails as well, because `end` then stays at its start.
  return errno == 0 && *end == '\0';
}

}  // namespace

void AddReply(Truth& truth, const EngineSample& served, double atS, uint32_t tickMs) {
  if (truth.replies > 0) {
    // Unsigned subtraction stays right when the tick wraps: from 4294967290 to 10 gives 16 ms.
    const uint32_t intervalMs = tickMs - truth.lastReplyTickMs;
    const double hours = Hours(intervalMs);
    AddInterval(truth.served, served, hours);
    if (IsTraffic(served)) AddInterval(truth.traffic, served, hours);
    // This pair of replies borders two intervals: the previous one, weighed with `last`, and the
    // present one, weighed with `served`. A long interval is therefore charged here once against
    // each neighbour, the second time when the next reply comes. With 300 ms and then 150 ms, the
    // sum is 300 + 0.
    AddStallBound(truth, truth.last, served,
                  StalledMs(truth.lastIntervalMs) + StalledMs(intervalMs));
    truth.lastIntervalMs = intervalMs;
  } else {
    truth.firstReplyS = atS;
  }
  truth.lastReplyS = atS;
  truth.lastReplyTickMs = tickMs;
  // Replaced only now, since the stall bound above needs the previous reply's values.
  truth.last = served;
  ++truth.replies;
}

uint32_t MonotonicTickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened to 64 bits before multiplying; the cast below then drops the high bits, which makes
  // the tick wrap after about 49.7 days.
  const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

// The trip computer's own fuel arithmetic: ms to s to min, times the flow, cm³ to litres, all
// cylinders, one pulse every second revolution.
double FuelLitres(double injectorMs, double injVol, uint32_t cylinders) {
  // For example, 1200000 ms is 20 minutes; at 160 cm³ per minute that is 3.2 litres, times 4
  // cylinders and 0.5 makes 6.4 litres.
  return injectorMs * 0.001 * (1.0 / 60) * injVol * 0.001 * cylinders * 0.5;
}

std::string FormatTruth(const Truth& truth) {
  // Fields needs a Truth it can point into for writing, so it gets a copy of the const one.
  Truth copy = truth;
  std::string text;
  char value[64];
  for (const Field& f : Fields(copy)) {
    // 17 significant digits let ParseTruth restore exactly the same double.
    if (f.real) std::snprintf(value, sizeof value, "%.17g", *f.real);
    if (f.count) std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(*f.count));
    if (f.integer) std::snprintf(value, sizeof value, "%d", static_cast<int>(*f.integer));
    if (f.tick) std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(*f.tick));
    text += std::string(f.key) + "=" + value + "\n";
  }
  return text;
}

bool ParseTruth(const std::string& text, Truth& truth) {
  // Parsing into a fresh Truth leaves the caller's untouched on failure. Keys absent from the text
  // keep their defaults, and for a repeated key the last value counts.
  Truth parsed;
  const std::vector<Field> fields = Fields(parsed);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = line.substr(0, eq);
    for (const Field& f : fields) {
      if (key == f.key && !SetField(f, line.substr(eq + 1))) return false;
    }
  }
  truth = parsed;
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  // Staying in the same directory keeps the rename within one file system, and the process id
  // keeps two simulators from sharing a temporary file.
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE* file = std::fopen(temp.c_str(), "w");
  if (!file) {
    error = "cannot write " + temp + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Buffered text may reach the disk only on closing, so a full disk can show up here first. The
  // file is closed even after a failed write.
  const bool closed = std::fclose(file) == 0;
  // The rename runs only after a complete write and close, so a partial text does not replace the
  // old file. The reason is taken from errno before std::remove can change it.
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace ecusim
