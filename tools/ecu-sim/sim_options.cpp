/*
 * Turns the command line into a SimOptions, or into one message that says what was wrong.
 * ParseOptions tries each argument as a flag first and otherwise looks its name up in a table that
 * pairs a setter with a description of the accepted value. Most setters come from small factories
 * bound to one field, which convert the text and check it. A new option of a known kind therefore
 * needs a field, a table entry and its help lines, while the parsing loop stays as it is. Rules
 * that span several options are checked after the last argument.
 */
#include "tools/ecu-sim/sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace ecusim {
namespace {

// Accepts the text only if the whole of it is one finite number. value may have been overwritten
// even when the result is false, so the callers here pass a local variable or discard the result.
bool ToDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod reports a number out of range through errno and does not clear it on success, so an old
  // error would otherwise look like a new one.
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // Each test catches something different: 1e999 fails by errno, 12x by the character at end, and
  // the words inf and nan, which strtod accepts, by isfinite.
  return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool ToUnsigned(const std::string& text, uint64_t& value) {
  // A leading minus is refused here because strtoull takes it and wraps the number round: -1 would
  // come out as 18446744073709551615.
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  // With base 10 fixed, 010 is ten, and 0x10 stops at the x and is refused.
  value = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

bool ToWindow(const std::string& text, TimeWindow& window) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && ToDouble(text.substr(0, colon), window.atS) &&
         ToDouble(text.substr(colon + 1), window.durationS) && window.atS >= 0 &&
         window.durationS > 0;
}

using Setter = std::function<bool(const std::string&, SimOptions&)>;

// One row of the option table. set checks the text and stores it in a single step, with false for
// a refusal; expected completes the messages for a missing and for a refused value.
struct ValueOption {
  Setter set;
  const char* expected;  // what the value must be, for the error message
};

// Builds the setter for a double field. Both bounds are allowed values unless lowOpen excludes the
// lower one, as for --rate, where 0 is refused and 0.001 passes. The lambda copies the member
// pointer and the bounds, so it stays valid after this function returns.
Setter Number(double SimOptions::*field, double low, double high, bool lowOpen = false) {
  return [=](const std::string& text, SimOptions& o) {
    double value = 0;
    if (!ToDouble(text, value) || value > high || value < low || (lowOpen && value == low)) {
      return false;
    }
    o.*field = value;
    return true;
  };
}

Setter WholeNumber(uint32_t SimOptions::*field, uint32_t high) {
  return [=](const std::string& text, SimOptions& o) {
    uint64_t value = 0;
    // Compared while still 64 bits wide, so the cast below loses nothing: 4294967297 would
    // otherwise turn into 1.
    if (!ToUnsigned(text, value) || value > high) return false;
    o.*field = static_cast<uint32_t>(value);
    return true;
  };
}

// The setter appends where the others overwrite, so each repeat of the option adds a window. They
// stay in command-line order, neither sorted nor merged.
Setter Window(std::vector<TimeWindow> SimOptions::*field) {
  return [=](const std::string& text, SimOptions& o) {
    TimeWindow window;
    if (!ToWindow(text, window)) return false;
    (o.*field).push_back(window);
    return true;
  };
}

Setter Text(std::string SimOptions::*field) {
  return [=](const std::string& text, SimOptions& o) {
    // An empty text is stored before it is refused. That does not reach the caller, since
    // ParseOptions sets a local copy and drops it on an error.
    o.*field = text;
    return !text.empty();
  };
}

// The table is built on the first call and shared afterwards. Each range stands here twice, as
// arguments of the setter and as words for the message, and the two must be changed together.
const std::map<std::string, ValueOption>& ValueOptions() {
  static const std::map<std::string, ValueOption> options = {
      {"--link", {Text(&SimOptions::linkPath), "a path"}},
      {"--cycle", {Text(&SimOptions::cyclePath), "a file"}},
      {"--truth", {Text(&SimOptions::truthPath), "a file"}},
      {"--speed", {Number(&SimOptions::speedKmh, 0, 255), "a speed of 0 to 255 km/h"}},
      {"--rate", {Number(&SimOptions::rate, 0, 1e6, true), "a factor above 0"}},
      {"--latency-ms", {Number(&SimOptions::latencyMs, 0, 60000), "0 to 60000 ms"}},
      {"--adapter-latency-ms",
       {WholeNumber(&SimOptions::adapterLatencyMs, 255), "a whole number of 0 to 255 ms"}},
      {"--ambient", {Number(&SimOptions::ambientC, -40, 120), "-40 to 120 degrees C"}},
      {"--true-inj-vol",
       {Number(&SimOptions::trueInjVol, 0, 10000, true), "a flow above 0 and up to 10000"}},
      {"--cyl",
       {[](const std::string& text, SimOptions& o) {
          // Has its own setter because WholeNumber checks an upper bound only, and 0 must be
          // refused here.
          uint64_t value = 0;
          if (!ToUnsigned(text, value) || value < 1 || value > 16) return false;
          o.cylinders = static_cast<uint32_t>(value);
          return true;
        },
        "a whole number of 1 to 16"}},
      {"--noise-rate", {Number(&SimOptions::noiseRate, 0, 1), "a probability of 0 to 1"}},
      {"--bad-checksum-rate",
       {Number(&SimOptions::badChecksumRate, 0, 1), "a probability of 0 to 1"}},
      {"--short-frame-rate",
       {Number(&SimOptions::shortFrameRate, 0, 1), "a probability of 0 to 1"}},
      {"--silence", {Window(&SimOptions::silences), "AT_S:DUR_S with AT_S >= 0, DUR_S > 0"}},
      {"--flood", {Window(&SimOptions::floods), "AT_S:DUR_S with AT_S >= 0, DUR_S > 0"}},
      {"--hangup", {Window(&SimOptions::hangups), "AT_S:DUR_S with AT_S >= 0, DUR_S > 0"}},
      {"--seed",
       {[](const std::string& text, SimOptions& o) { return ToUnsigned(text, o.seed); },
        "a whole number of 0 or more"}},
  };
  return options;
}

// Handles the options without a value and tells whether the name was one of them. The whole
// argument must match, so --loop=1 is no flag; it goes on to the table, which has no --loop, and
// ends as an unknown option.
bool SetFlag(const std::string& name, SimOptions& o) {
  if (name == "--loop") o.loop = true;
  else if (name == "--no-echo") o.echo = false;
  else if (name == "--no-pacing") o.pacing = false;
  else return false;
  return true;
}

}  // namespace

// Reads the arguments from left to right and stops at the first one it cannot accept. options is
// written only for kRun and error only for kError. An option given twice keeps its last value,
// except for the windows, which add up.
ParseResult ParseOptions(const std::vector<std::string>& args, SimOptions& options,
                         std::string& error) {
  // Starts from the defaults, not from what the caller's options held, and keeps a half-read
  // command line away from the caller.
  SimOptions parsed;
  bool speedGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // Ends the parse at once, so help works without --link and whatever follows. A wrong argument
    // ahead of it is still reported as an error.
    if (name == "--help" || name == "-h") return ParseResult::kHelp;
    if (name == "--version") return ParseResult::kVersion;
    if (SetFlag(name, parsed)) continue;
    std::string value;
    bool hasValue = false;
    // rfind from position 0 is a test for the prefix. Only the first equals sign splits:
    // --link=a=b gives the path a=b. --speed= counts as having a value, an empty one, which its
    // setter then refuses.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    const auto option = ValueOptions().find(name);
    if (option == ValueOptions().end()) {
      // Quotes the argument as typed, since name may have lost its part after the equals sign by
      // now.
      error = "unknown option '" + args[i] + "'";
      return ParseResult::kError;
    }
    if (!hasValue) {
      // Without this test the read of the next argument would go past the end of args.
      if (i + 1 == args.size()) {
        error = name + " needs a value: " + option->second.expected;
        return ParseResult::kError;
      }
      // The next argument is taken whatever it looks like, so --ambient -10 works, and --link
      // --loop makes --loop the path. Advancing i keeps the loop from reading it again as an
      // option.
      value = args[++i];
    }
    if (!option->second.set(value, parsed)) {
      error = name + " '" + value + "': expected " + option->second.expected;
      return ParseResult::kError;
    }
    // Remembered separately because speedKmh cannot show it: --speed 0 leaves the same value as
    // the default.
    speedGiven = speedGiven || name == "--speed";
  }
  // An empty path can only mean that --link was not given, as its setter refuses an empty text.
  // The same holds for cyclePath below.
  if (parsed.linkPath.empty()) {
    error = "--link PATH is required";
    return ParseResult::kError;
  }
  // Checked after the loop, so the two options clash in either order, and --speed 0 clashes as
  // well.
  if (speedGiven && !parsed.cyclePath.empty()) {
    error = "--cycle and --speed exclude each other";
    return ParseResult::kError;
  }
  options = parsed;
  return ParseResult::kRun;
}

// The raw string prints quotes and line breaks as typed. It ends at the first closing parenthesis
// followed directly by a double quote, so that pair must not occur in the text. Limits and
// defaults are plain words here, with no tie to the table: a new limit for --adapter-latency-ms,
// for example, has to replace the 255 in both places.
std::string HelpText() {
  return R"(Usage: ecu-sim --link PATH [options]

Simulates the engine control unit at the far end of the trip computer's serial line. It opens
a pseudo-terminal, points the symbolic link PATH at its slave side (replacing a stale link;
removed again at exit) and prints "ready PATH" on stdout once the link exists. It answers the
fixed 31-byte read request (0x80 0x10 0xF0 0x1A 0xA8 0x00, eight addresses, checksum 0xE8)
with a reply 0x80 0xF0 0x10 0x09 0xE8, the eight values, checksum. Other valid frames are
echoed but not answered (except frames from the ECU's address 0x10, which can only be its own
output coming back); bytes that do not form a valid frame are passed over. Times are seconds
of wall time since "ready".

Line:
  --link PATH            where the link to the slave side goes (required)
  --no-echo              do not echo received frames (a K-line echoes them; default: echo)
  --no-pacing            write at once instead of at 4800 baud, 10 bits a byte (2.083 ms)
  --latency-ms MS        pause between the end of a request (of its echo) and the reply;
                         default 10
  --adapter-latency-ms MS
                         put a USB serial adapter's receive side with this latency timer
                         (1 to 255 ms; FTDI chips default to 16) between the line and the
                         program: bytes from the line collect in a packet of up to 62 bytes
                         that reaches the program when the timer expires or the packet is
                         full. The timer runs freely, one period after another from "ready",
                         and starts again when a full packet goes out. Reply times in the
                         truth are those of delivery. Default 0: no adapter

Vehicle:
  --cycle FILE           drive along a CSV trace "time_s,speed_kmh" (rows from time 0, rising;
                         linear between rows; after the last row it idles at 0 km/h)
  --speed KMH            drive at a constant speed instead (default 0: idling)
  --rate X               seconds of trace per wall second (default 1)
  --loop                 start the trace again after its last row
  --ambient C            coolant temperature at start, degrees C (default 20); it warms to 90
  --true-inj-vol FLOW    the car's real injector flow, cm3 per minute (default 160): the
                         truth's fuel_l follows it, whatever the trip computer is set to
  --cyl N                the car's cylinders, for fuel_l (default 4)
  The engine idles at 800 rpm; a five-speed gearbox, road load, warm-up and a 60 l tank
  (starting at 45 l, sender 5.0 V when full) give the other values, each quantised to what
  its reply byte carries.

Faults (random ones drawn per reply, repeatable with --seed):
  --seed N               seed of the fault draws (default 1)
  --noise-rate P         put 1 to 8 random bytes (never 0x80) ahead of a reply
  --bad-checksum-rate P  send a reply with a wrong checksum
  --short-frame-rate P   cut a reply short (1 to 13 of its 14 bytes)
  --silence AT_S:DUR_S   echo requests but do not answer them; repeatable
  --flood AT_S:DUR_S     send only garbage bytes (never 0x80) at line speed, neither echo nor
                         answer; repeatable
  --hangup AT_S:DUR_S    remove the link and close the pseudo-terminal (the other side sees a
                         hang-up), then open a new one and point the link at it; repeatable

Other:
  --help, -h             print this text and exit
  --version              print "ecu-sim VERSION" and exit

Truth:
  --truth FILE           keep FILE up to date (every 250 ms and at exit, replaced whole) with
                         key=value lines about what was served:
    elapsed_s            wall seconds since ready
    trace_time_s         trace seconds since ready (elapsed_s * rate)
    requests             read requests received
    replies              valid replies sent whole; only these count below
    bad_replies          replies sent with a wrong checksum or cut short
    other_frames         other valid frames received (echoed, not answered)
    faults               faults injected: the sum of the six faults_ keys
    faults_noise         replies with noise ahead (still valid replies)
    faults_bad_checksum, faults_short_frame
    faults_silence       requests left unanswered in a silence
    faults_flood         requests ignored in a flood
    faults_hangup        hang-ups
    distance_km, injector_ms, hours
                         the sums the trip computer forms: for each valid reply after the
                         first, h = ms * 0.001 / 3600 with ms the whole milliseconds since the
                         previous valid reply, on the trip computer's tick (CLOCK_MONOTONIC),
                         taken when a reply's last byte was written; distance_km += speed*h,
                         injector_ms += inj_ms*60*rpm*h, hours += h
    traffic_distance_km, traffic_injector_ms, traffic_hours
                         the same for the replies with a speed below 7 km/h
    stall_bound_distance_km, stall_bound_injector_ms, stall_bound_hours
                         how far the trip computer's sums may part from these where a side
                         stalled: each interval over 200 ms adds its h times the difference
                         of its reply's values from those of the reply before and after
    traffic_stall_bound_distance_km, traffic_stall_bound_injector_ms,
    traffic_stall_bound_hours
                         the same for the traffic sums; where only one of the two replies is
                         below 7 km/h, its whole values times h, and h
    last_interval_ms     the milliseconds between the two latest valid replies
    fuel_l               the litres really burned: injector_ms as one pulse per revolution of
                         each cylinder's injector, which fires every second revolution, at the
                         flow of --true-inj-vol: injector_ms / 60000 * flow / 1000 * cyl / 2
    first_reply_s, last_reply_s
                         elapsed_s of the first and the latest valid reply (-1: none yet)
    last_reply_tick_ms   the tick of the latest valid reply
    trace_distance_km    integral of the trace from 0 to trace_time_s
    trace_distance_replies_km
                         integral of the trace between the first and the latest valid reply
    last_rpm, last_speed_kmh, last_inj_ms, last_coolant_c, last_battery_v, last_load_pct,
    last_fuel_level      the values of the latest valid reply, as the trip computer decodes them

Stops cleanly on SIGTERM, SIGINT or SIGHUP. Exit status: 0 after a signal, 1 when it cannot
run (unreadable cycle file, no pseudo-terminal, link or truth file not writable), 2 for a bad
command line.
)";
}

}  // namespace ecusim
