// The real window on an X server (Xvfb): it comes up, shows its three pages, and closes on
// SIGTERM, and it keeps its pixels on a desktop of another resolution. The screenshots land in
// the build folder for a person to look at. And the display that dies first, X server (Xvfb) or
// Wayland compositor (weston).

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// The tabs "Текущие" and "Таблица" in the window's tab bar (fonts from fonts-liberation). A
// click that misses them fails the page-change checks below.
constexpr int kTabY = 21;
constexpr int kFirstTabX = 55;
constexpr int kSecondTabX = 162;

// "Position: x,y" and "Geometry: WxH" of xdotool getwindowgeometry, as "x,y WxH".
std::string PlaceOf(const std::string& geometry) {
  const auto field = [&](const std::string& key) {
    const std::size_t at = geometry.find(key);
    if (at == std::string::npos) return std::string("?");
    const std::size_t begin = at + key.size();
    return geometry.substr(begin, geometry.find_first_of(" \n", begin) - begin);
  };
  return field("Position: ") + " " + field("Geometry: ");
}

class RealWindow : public OnXvfb {
 protected:
  // The window's place as "x,y WxH" once it is `expected`, else as it was after `timeoutMs`.
  std::string PlaceOnceItIs(const std::string& expected, int timeoutMs) {
    std::string place;
    WaitUntil([&] {
      const std::optional<std::string> out = RunTool({NIVRA_XDOTOOL, "getwindowgeometry", window});
      place = out ? PlaceOf(*out) : "no geometry";
      return place == expected;
    }, timeoutMs);
    return place;
  }

  void Screenshot(const std::string& name) {
    const std::string path = std::string(NIVRA_SCREENSHOT_DIR) + "/" + name;
    ASSERT_TRUE(RunTool({NIVRA_IMPORT, "-window", window, path})) << "no screenshot " << path;
  }

  // Pixels that differ between two screenshots.
  long DifferingPixels(const std::string& a, const std::string& b) {
    shell_test::ChildProcess compare;
    const std::string shots = NIVRA_SCREENSHOT_DIR;
    EXPECT_TRUE(compare.Start({NIVRA_COMPARE, "-metric", "AE", shots + "/" + a, shots + "/" + b,
                               "null:"},
                              {}, {}, dir / "compare.txt"));
    compare.WaitExit(30000);
    return std::atol(shell_test::ReadFile(dir / "compare.txt").c_str());
  }

  void ClickAt(int x, int y) {
    ASSERT_TRUE(RunTool({NIVRA_XDOTOOL, "mousemove", "--window", window, std::to_string(x),
                         std::to_string(y), "click", "1"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // six refresh ticks
  }

  // After the display was killed: the program ends, and its counters hold the stored Total
  // plus what it was served.
  void ExpectTheRunSavedOnTopOfTheStoredTotal() {
    const std::optional<int> status = nivra.WaitExit(20000);
    ASSERT_TRUE(status.has_value()) << "the program outlived its display";
    const auto total = IniCounter(IniText(), "Total");
    ASSERT_TRUE(total.has_value()) << "the counters were not saved";
    EXPECT_GT(total->distanceKm, 1000) << "the distance driven was lost";
    EXPECT_LT(total->distanceKm, 1000 + TruthValue("distance_km") + 0.01);
    EXPECT_GT(total->hours, 10);
  }

  static constexpr const char* kStoredTotal = "[Total]\ntrip=1000\ninj=0\ntime=10\n";
};

// A desktop set to another resolution, and the window size the program keeps there.
struct DesktopResolution {
  const char* name;
  std::vector<std::string> env;  // for the program
  const char* xResources;        // merged into the X server's resources; empty: none
  const char* geometry;          // as xdotool prints it
};
void PrintTo(const DesktopResolution& desktop, std::ostream* out) { *out << desktop.name; }

class RealWindowOnADesktop : public RealWindow,
                             public ::testing::WithParamInterface<DesktopResolution> {
 protected:
  // Finds the program's window and gives it time for its first refresh ticks; its size.
  std::string WindowGeometry() {
    const std::optional<std::string> found = RunTool(
        {NIVRA_XDOTOOL, "search", "--sync", "--onlyvisible", "--name", "^Marlek trip computer$"});
    if (!found || found->empty()) return "no window";
    window = found->substr(0, found->find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::optional<std::string> out = RunTool({NIVRA_XDOTOOL, "getwindowgeometry", window});
    const std::size_t at = out ? out->find("Geometry: ") : std::string::npos;
    if (at == std::string::npos) return "no geometry";
    const std::size_t begin = at + std::string("Geometry: ").size();
    return out->substr(begin, out->find('\n', begin) - begin);
  }

  // Screenshots of the gauge page (shown at start), the value panels and the table, named
  // `prefix` and the page.
  void ShootThePages(const std::string& prefix) {
    Screenshot(prefix + "-gauges.png");
    ClickAt(kFirstTabX, kTabY);
    Screenshot(prefix + "-panels.png");
    ClickAt(kSecondTabX, kTabY);
    Screenshot(prefix + "-table.png");
  }
};

}  // namespace

// The form is laid out in pixels: a desktop at another resolution, by Xft.dpi or by
// QT_FONT_DPI, leaves the window and its controls with their texts pixel for pixel as at 96
// dpi, while the gauges' texts, in points, follow the desktop's resolution. A scale factor the user
// asks for still scales.
TEST_P(RealWindowOnADesktop, WindowKeepsItsPixelsUnlessTheUserAsksForAScale) {
  const DesktopResolution& desktop = GetParam();
  std::filesystem::create_directories(NIVRA_SCREENSHOT_DIR);
  StartX();
  const std::vector<std::string> xcb{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display};
  StartNivra("", xcb);
  ASSERT_EQ(WindowGeometry(), "794x400");
  const std::string plain = std::string("dpi-") + desktop.name + "-plain";
  ShootThePages(plain);
  TerminateNivra();

  if (*desktop.xResources) {
    ASSERT_TRUE(shell_test::WriteFile(dir / "resources", desktop.xResources));
    ASSERT_TRUE(RunTool({NIVRA_XRDB, "-nocpp", "-merge", dir / "resources"}));
  }
  std::vector<std::string> env = xcb;
  env.insert(env.end(), desktop.env.begin(), desktop.env.end());
  shell_test::ChildProcess second;
  Launch(second, env);
  ASSERT_EQ(WindowGeometry(), desktop.geometry);
  const std::string shot = std::string("dpi-") + desktop.name;
  if (std::string(desktop.geometry) == "794x400") {
    ShootThePages(shot);
    constexpr long kNoiseOfTwoRunsPixels = 100;
    EXPECT_LT(DifferingPixels(plain + "-panels.png", shot + "-panels.png"), kNoiseOfTwoRunsPixels)
        << "a control moved or resized";
    EXPECT_LT(DifferingPixels(plain + "-table.png", shot + "-table.png"), kNoiseOfTwoRunsPixels)
        << "a control moved or resized";
    // The six gauges' labels, captions and value texts, a quarter larger or more.
    constexpr long kGrownGaugeTextPixels = 2000;
    EXPECT_GT(DifferingPixels(plain + "-gauges.png", shot + "-gauges.png"), kGrownGaugeTextPixels)
        << "the gauges' texts kept their size";
  } else {
    Screenshot(shot + ".png");
  }
  TerminateNivra(second);
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, RealWindowOnADesktop,
    ::testing::Values(
        DesktopResolution{"QtFontDpi192", {"QT_FONT_DPI=192"}, "", "794x400"},
        DesktopResolution{"XftDpi120", {}, "Xft.dpi: 120\n", "794x400"},
        DesktopResolution{"XftDpi192", {}, "Xft.dpi: 192\n", "794x400"},
        DesktopResolution{"QtScaleFactor2", {"QT_SCALE_FACTOR=2"}, "", "1588x800"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealWindow, ShowsItsThreePagesAndClosesOnSigterm) {
  std::filesystem::create_directories(NIVRA_SCREENSHOT_DIR);
  StartX();
  StartSim({"--cycle", NIVRA_UDDS_CYCLE, "--rate", "5"});
  StartNivra("", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  // Let the car get moving, so that the pages show live values.
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= 150; }, 60000));

  Screenshot("page-gauges.png");  // the page shown at start
  ClickAt(kFirstTabX, kTabY);
  Screenshot("page-panels.png");
  ClickAt(kSecondTabX, kTabY);
  Screenshot("page-table.png");

  // Each click changed far more of the window than moving needles and numbers could.
  constexpr long kPageChangePixels = 20000;
  EXPECT_GT(DifferingPixels("page-gauges.png", "page-panels.png"), kPageChangePixels);
  EXPECT_GT(DifferingPixels("page-panels.png", "page-table.png"), kPageChangePixels);
  EXPECT_GT(DifferingPixels("page-gauges.png", "page-table.png"), kPageChangePixels);

  TerminateNivra();
  EXPECT_TRUE(IniValue(IniText(), "Main", "inj_vol").has_value()) << "no exit save";
}

// A session torn down at ignition off can take the display away before the program is told to
// stop; Qt then ends the process at once (exit() for X11, _exit() for Wayland). The counters
// are saved from the reader's own copy on that path too: these runs are far shorter than the
// first periodic save. Qt says the display is gone in a warning, which the save needs to hear
// also where the logging rules switch warnings off.
struct DisplayLossCase {
  const char* name;
  bool wayland;
  std::vector<std::string> env;
};
void PrintTo(const DisplayLossCase& c, std::ostream* os) { *os << c.name; }

class DisplayKilledFirst : public RealWindow,
                           public ::testing::WithParamInterface<DisplayLossCase> {};

TEST_P(DisplayKilledFirst, CountersAreStillSaved) {
  shell_test::ChildProcess weston;
  std::vector<std::string> env = GetParam().env;
  if (GetParam().wayland) {
    const std::string socket = "nivra-wayland";
    ASSERT_TRUE(weston.Start({NIVRA_WESTON, "--backend=headless-backend.so",
                              "--socket=" + socket, "--idle-time=0"},
                             {"XDG_RUNTIME_DIR=" + RuntimeDir()}, {}, dir / "weston.err"));
    ASSERT_TRUE(WaitUntil(
        [&] { return access((RuntimeDir() + "/" + socket).c_str(), F_OK) == 0; }, 30000))
        << shell_test::ReadFile(dir / "weston.err");
    env.insert(env.end(), {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + socket});
  } else {
    StartX();
    env.insert(env.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
  }
  StartSim({"--speed", "50"});
  StartNivra(kStoredTotal, env);
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("replies") >= 30; }, 60000));
  ASSERT_TRUE(GetParam().wayland ? weston.Signal(SIGKILL) : xvfb.Signal(SIGKILL));
  ExpectTheRunSavedOnTopOfTheStoredTotal();
}

INSTANTIATE_TEST_SUITE_P(
    Displays, DisplayKilledFirst,
    ::testing::Values(
        DisplayLossCase{"X11ServerKilledFirst", false, {}},
        DisplayLossCase{"WaylandCompositorKilledFirst", true, {}},
        DisplayLossCase{"X11ServerKilledFirstWithWarningsOff", false,
                        {"QT_LOGGING_RULES=default.warning=false"}},
        DisplayLossCase{"WaylandCompositorKilledFirstWithWarningsOff", true,
                        {"QT_LOGGING_RULES=default.warning=false"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Full screen ----

namespace {

// A screenshot as rows of RGB bytes, read from the binary PPM that `import` writes.
struct Picture {
  int width = 0, height = 0;
  std::string rgb;
  bool Blue(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::size_t at = (std::size_t(y) * width + x) * 3;
    return uint8_t(rgb[at]) < 80 && uint8_t(rgb[at + 1]) < 80 && uint8_t(rgb[at + 2]) > 160;
  }
  bool Black(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::size_t at = (std::size_t(y) * width + x) * 3;
    return uint8_t(rgb[at]) < 16 && uint8_t(rgb[at + 1]) < 16 && uint8_t(rgb[at + 2]) < 16;
  }
  // Blue within 2 pixels of (x, y): the scale arc is drawn 3 pixels wide.
  bool BlueNear(int x, int y) const {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        if (Blue(x + dx, y + dy)) return true;
      }
    }
    return false;
  }
};

std::optional<Picture> ReadPpm(const std::string& path) {
  std::istringstream in(shell_test::ReadFile(path));
  std::string magic;
  Picture picture;
  int maxValue = 0;
  in >> magic >> picture.width >> picture.height >> maxValue;
  if (magic != "P6" || maxValue != 255 || picture.width <= 0 || picture.height <= 0) {
    return std::nullopt;
  }
  in.get();  // the one white-space byte before the pixels
  picture.rgb.resize(std::size_t(picture.width) * picture.height * 3);
  if (!in.read(picture.rgb.data(), std::streamsize(picture.rgb.size()))) return std::nullopt;
  return picture;
}

struct Dial {
  const char* name;
  int x, y, radius;
};

// The six dials on a page of w x h as the window promises them: the page's formulas where it
// is at least twice as wide as high, else the same on the widest 2:1 box centred on the page.
std::vector<Dial> PromisedDials(int w, int h) {
  const int boxH = w >= 2 * h ? h : w / 2;
  const int top = (h - boxH) / 2;
  const int quarterW = w / 4;
  return {{"rpm", quarterW * 3, top + boxH / 2, boxH / 2 - 5},
          {"speed", quarterW, top + boxH / 2, boxH / 2 - 5},
          {"coolant", w / 2, top + boxH / 4, boxH / 4 - 5},
          {"battery", w / 2, top + boxH - 20, boxH / 4 - 5},
          {"consumption", quarterW * 3, top + boxH - 20, boxH / 4 - 5},
          {"load", quarterW, top + boxH - 20, boxH / 4 - 5}};
}

// Where the gauge page sits in the window: below the tab bar, inside the pages' margins, above
// the bottom bar (the form's fixed pixel sizes).
constexpr int kPageLeftPx = 4;
constexpr int kPageTopPx = 40;
constexpr int kPageMarginWidthPx = 8;
constexpr int kPageMarginHeightPx = 105;

struct ScreenSize {
  const char* name;
  int width, height;
};
void PrintTo(const ScreenSize& size, std::ostream* out) { *out << size.name; }

class FullScreenWindow : public RealWindow, public ::testing::WithParamInterface<ScreenSize> {
 protected:
  // As EndToEnd::Launch, on the real X server, with --fullscreen.
  void StartFullScreen() {
    PrepareFolder("");
    ASSERT_TRUE(nivra.Start({dir / "nivra", "--fullscreen"},
                            {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display,
                             "XDG_RUNTIME_DIR=" + RuntimeDir(),
                             "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir / "no-system-bus"},
                            dir.path(), dir / "nivra.err"));
  }
};

}  // namespace

// The window fills each screen, and its pixels show every dial's scale arc where the layout
// puts it, inside the page: the large dials' left, top and right ends (a dial cut off, or
// painted over by the other, loses them) and the top of the four small ones; between the two
// large dials the page's black shows.
TEST_P(FullScreenWindow, FillsTheScreenWithEveryDialWholeAndApart) {
  const ScreenSize screen = GetParam();
  std::filesystem::create_directories(NIVRA_SCREENSHOT_DIR);
  const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
  const std::optional<std::string> started = StartXvfb(xvfb, dir / "xvfb.err", size);
  ASSERT_TRUE(started.has_value()) << "Xvfb gave no display";
  display = *started;
  StartFullScreen();
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ASSERT_EQ(PlaceOnceItIs("0,0 " + size, 20000), "0,0 " + size)
      << "the window does not fill the screen";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // six refresh ticks

  Screenshot("fullscreen-" + size + ".png");
  const std::string ppm = dir / "screen.ppm";
  ASSERT_TRUE(RunTool({NIVRA_IMPORT, "-window", window, "-depth", "8", ppm}));
  const std::optional<Picture> picture = ReadPpm(ppm);
  ASSERT_TRUE(picture.has_value()) << "no readable screenshot";
  ASSERT_EQ(picture->width, screen.width);
  ASSERT_EQ(picture->height, screen.height);

  const int pageW = screen.width - kPageMarginWidthPx;
  const int pageH = screen.height - kPageMarginHeightPx;
  const std::vector<Dial> dials = PromisedDials(pageW, pageH);
  for (const Dial& d : dials) {
    SCOPED_TRACE(d.name);
    EXPECT_GE(d.x - d.radius, 0);
    EXPECT_LE(d.x + d.radius, pageW);
    EXPECT_GE(d.y - d.radius, 0);
    const int x = kPageLeftPx + d.x, y = kPageTopPx + d.y;
    EXPECT_TRUE(picture->BlueNear(x, y - d.radius)) << "no arc at the top, (" << x << ", "
                                                    << y - d.radius << ")";
  }
  const Dial& rpm = dials[0];
  const Dial& speed = dials[1];
  for (const Dial& d : {rpm, speed}) {
    SCOPED_TRACE(d.name);
    EXPECT_LE(d.y + d.radius, pageH);
    const int x = kPageLeftPx + d.x, y = kPageTopPx + d.y;
    EXPECT_TRUE(picture->BlueNear(x - d.radius, y)) << "no arc at the left end";
    EXPECT_TRUE(picture->BlueNear(x + d.radius, y)) << "no arc at the right end";
  }
  ASSERT_GT(rpm.x - rpm.radius, speed.x + speed.radius) << "the large dials cross";
  const int gapX = kPageLeftPx + (speed.x + speed.radius + rpm.x - rpm.radius) / 2;
  EXPECT_TRUE(picture->Black(gapX, kPageTopPx + rpm.y)) << "no page between the large dials";
  TerminateNivra();
}

INSTANTIATE_TEST_SUITE_P(Screens, FullScreenWindow,
                         ::testing::Values(ScreenSize{"Screen800x480", 800, 480},
                                           ScreenSize{"Screen1024x600", 1024, 600},
                                           ScreenSize{"Screen1024x768", 1024, 768},
                                           ScreenSize{"Screen1280x1024", 1280, 1024},
                                           ScreenSize{"Screen1920x1080", 1920, 1080}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without --fullscreen the window keeps the form's size, in the middle of the 1024 x 768 screen.
TEST_F(RealWindow, WithoutFullScreen_KeepsItsSizeCentred) {
  StartX();
  StartNivra("", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  // ((1024 - 794) / 2, (768 - 400) / 2)
  EXPECT_EQ(PlaceOnceItIs("115,184 794x400", 10000), "115,184 794x400");
  TerminateNivra();
}

// Where "ЗАПРАВКА" sits in the 794 × 400 window: the bottom bar is its last 61 pixels.
constexpr int kRefuelX = 496 + 201 / 2;
constexpr int kRefuelY = 400 - 61 + 6 + 49 / 2;

// The engine off at the pump (the ECU silent), "ЗАПРАВКА", and the power cut 3 s later: the
// command saved the cleared tank at once, where the periodic save was up to a minute away.
TEST_F(RealWindow, PowerCutSoonAfterRefuel_TheFileHoldsTheClearedTank) {
  StartX();
  StartSim({"--speed", "50", "--silence", "6:1000"});
  StartNivra(std::string(kStoredTotal) + "[Tank]\ntrip=400\ninj=3000000\ntime=8\n",
             {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("elapsed_s") >= 8; }, 60000));
  ClickAt(kRefuelX, kRefuelY);  // and 1.5 s
  sleep(2);
  ASSERT_TRUE(nivra.Signal(SIGKILL));
  ASSERT_TRUE(nivra.WaitExit(10000).has_value());
  const std::string saved = IniText();
  const auto tank = IniCounter(saved, "Tank");
  const auto total = IniCounter(saved, "Total");
  ASSERT_TRUE(tank && total) << saved;
  EXPECT_EQ(tank->distanceKm, 0) << "the old tank came back";
  EXPECT_EQ(tank->injectorMs, 0);
  EXPECT_GT(total->distanceKm, 1000) << "the drive before the pump was lost";
}

// The table's columns "В пробках" and "После заправки": 88 x 240 pixels inside each, from
// the first row of figures to the last.
constexpr const char* kTrafficColumnCrop = "88x240+395+77";
constexpr const char* kTankColumnCrop = "88x240+575+77";

// The engine off at the pump (the ECU silent): "ЗАПРАВКА" shows the cleared tank within the
// next ticks, without waiting for the ECU. Its column then reads as the traffic column, which
// at a steady 50 km/h never counted: the same texts at the same places. A second press, as a
// driver who saw nothing would make, writes no second row.
TEST_F(RealWindow, RefuelWhileTheEcuIsSilent_TheTableShowsTheClearedTankAtOnce) {
  std::filesystem::create_directories(NIVRA_SCREENSHOT_DIR);
  StartX();
  StartSim({"--speed", "50", "--silence", "6:1000"});
  StartNivra(std::string(kStoredTotal) + "[Tank]\ntrip=400\ninj=3000000\ntime=8\n" +
                 "[History]\nfile=history.csv\n",
             {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("faults_silence") >= 3; }, 60000))
      << "the simulator never fell silent";
  ClickAt(kSecondTabX, kTabY);
  const double replies = TruthValue("replies");
  const auto shootColumns = [&](const std::string& prefix) {
    for (const auto& [name, crop] : {std::pair{"traffic", kTrafficColumnCrop},
                                     std::pair{"tank", kTankColumnCrop}}) {
      const std::string path = std::string(NIVRA_SCREENSHOT_DIR) + "/" + prefix + "-" + name;
      ASSERT_TRUE(RunTool({NIVRA_IMPORT, "-window", window, "-crop", crop, path + ".png"}));
    }
  };
  shootColumns("silent-refuel-before");
  constexpr long kNoiseOfOneScreenPixels = 10;
  EXPECT_GT(DifferingPixels("silent-refuel-before-traffic.png", "silent-refuel-before-tank.png"),
            kNoiseOfOneScreenPixels)
      << "the tank's column showed nothing to clear";

  ClickAt(kRefuelX, kRefuelY);  // and six ticks
  shootColumns("silent-refuel-after");
  EXPECT_LE(DifferingPixels("silent-refuel-after-traffic.png", "silent-refuel-after-tank.png"),
            kNoiseOfOneScreenPixels)
      << "the screen still shows the tank before the refuel";
  EXPECT_EQ(TruthValue("replies"), replies) << "the ECU answered meanwhile";

  ClickAt(kRefuelX, kRefuelY);
  TerminateNivra();
  const std::string rows = shell_test::ReadFile(dir / "history.csv");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
  EXPECT_NE(rows.find(",tank,400"), std::string::npos) << rows;
  const std::string records = shell_test::ReadFile(dir / "history.csv.fuel");
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 2) << records;
  EXPECT_NE(records.find("odometer,"), std::string::npos) << records;
}

}  // namespace e2e
