/*
 * Answers the options that need no window and leaves the rest of the command line alone.
 * AnswerCommandLine walks the arguments from left to right and returns an exit status at the first
 * option it knows, so later ones have no effect; "--autostart" is handed on to SetAutostart. No
 * status means that the program should run, and AsksForFullScreen then makes its own pass over the
 * same arguments.
 */
#include "src/CommandLine.h"

#include <string_view>

#include "platform/printable_text.h"
#include "src/Autostart.h"

namespace {

constexpr const char* kUsage =
    "Usage: nivra [--fullscreen] [--help] [--version] [--autostart on|off] [Qt options]";

// This is a printf format: the first %s takes the usage line, the second the settings path. A
// literal percent sign added to the text must be doubled, and a further %s needs its argument in
// AnswerCommandLine.
constexpr const char* kHelp = R"(%s

Marlek trip computer: polls the engine control unit over a serial line (4800 baud) and
shows engine values, trip counters, fuel consumption and six dial gauges in one window.
It needs a desktop session (X11 or Wayland). A second start while it runs ends at once.

Settings file: %s
  nivra.ini in the folder of the program (the packaged launcher runs its own copy from
  ~/.local/share/nivra/). Read at start (a file that cannot be read yet is read again
  every 3 s); section Main is written back at exit where the program changed a value or
  the file lacks a key; the counters are saved about once a minute, at once after
  "СБРОС" or "ЗАПРАВКА", when the ECU stops answering, and at exit. Edit it while the
  program is not running, or for the next start.

Section [Main]:
  COM=COM1          the serial port: COMn is /dev/ttyS<n-1>, anything else a device path
                    such as /dev/ttyUSB0 or a stable /dev/serial/by-id/... name
  inj_vol=160       injector flow, cm3 per minute
  cyl=4             number of cylinders
  speed=6000        speed-sensor pulses per km
  liter_cost=22     fuel price per litre
  tank=60           tank volume, litres
  demo=0            1: random data instead of the engine control unit
Sections [Total], [Trip], [Traffic], [Tank]: the trip counters (Trip is cleared by the
"СБРОС" button, Tank by "ЗАПРАВКА", Traffic counts below 7 km/h):
  trip=             distance, km
  inj=              injector open time, ms
  time=             elapsed time, hours
Section [History] (off unless set):
  file=             a CSV file (relative to the settings file's folder) that gets one row
                    for each "ЗАПРАВКА" and "СБРОС": the counter it cleared; nivra-history
                    shows it and calibrates inj_vol from the litres pumped

Options:
  --fullscreen      fill the screen, without a window frame (a car's display); the six
                    gauges keep their proportions on any screen
  --help            this text
  --version         the program's version
  --autostart on    start full screen at every login to this desktop: writes
                    $XDG_CONFIG_HOME/autostart/nivra.desktop (~/.config/autostart/)
  --autostart off   removes that entry again
Qt's own options (-platform, -display, ...) are handed to Qt.
)";

// The value after "--autostart" (the next argument) or in "--autostart=value"; nullopt when
// argv[i] is neither. `i` moves past a value taken from the next argument.
std::optional<std::string_view> AutostartValue(int argc, char** argv, int& i) {
  const std::string_view arg = argv[i];
  constexpr std::string_view kOption = "--autostart";
  // As the last argument, "--autostart" has no value; the empty view returned still counts as the
  // option being present, so the caller reports a wrong value instead of passing over it.
  if (arg == kOption) return ++i < argc ? std::string_view(argv[i]) : std::string_view();
  // Indexing just past the option's name is in range: an argument equal to it has already
  // returned, so one that starts with it is longer. "--autostart=on" yields "on", and
  // "--autostarted" falls through to nullopt.
  if (arg.starts_with(kOption) && arg[kOption.size()] == '=') return arg.substr(kOption.size() + 1);
  return std::nullopt;
}

}  // namespace

std::string VersionText() { return std::string("nivra ") + NIVRA_VERSION; }

bool AsksForFullScreen(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // The whole argument must match, so "--fullscreen=1" does not count.
    if (std::string_view(argv[i]) == "--fullscreen") return true;
  }
  return false;
}

std::optional<int> AnswerCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err,
                                     const std::string& settingsPath) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fprintf(out, kHelp, kUsage, settingsPath.c_str());
      return 0;
    }
    // The value is taken whatever it looks like: "--autostart --help" ends with status 2 and not
    // with the help, because "--help" is read as the value. With "--help --autostart on" the help
    // comes first and no entry is written.
    if (const std::optional<std::string_view> value = AutostartValue(argc, argv, i)) {
      if (*value == "on" || *value == "off") return SetAutostart(*value == "on", out, err);
      std::fprintf(err, "nivra: --autostart takes on or off, not \"%s\"\n%s\n",
                   platform::Printable(*value).c_str(), kUsage);
      return 2;
    }
    if (arg == "--version") {
      std::fprintf(out, "%s\n", VersionText().c_str());
      return 0;
    }
  }
  // Arguments that match nothing are passed over without a message, since they may be Qt's own.
  return std::nullopt;
}
