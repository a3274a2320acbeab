// The pump's figures entered as a driver does, in a real window on an X server (Xvfb) under a
// Russian session: drive, fall silent at the pump, press "ЗАПРАВКА", pick the "Журнал" tab,
// type the litres and the amount on the on-screen keypad with the decimal comma, press "Полный
// бак" and "Ввод", all with xdotool clicks. The entry lands in the companion file beside the
// history, for the tank row the press wrote.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// Places in the 794 × 400 window (fonts from fonts-liberation): "ЗАПРАВКА" in the bottom bar,
// and the fuel log page's entry view, whose keypad fills the right of the page. A click that
// misses a key leaves the wrong text, and the companion file's record shows it.
constexpr int kWindowHeight = 400;
constexpr int kRefuelX = 496 + 201 / 2;
constexpr int kRefuelY = kWindowHeight - 61 + 6 + 49 / 2;
// The page's entry view (as bench/fuel_log_pictures draws it): the keypad's keys by what they
// type, the two fields and "Полный бак".
struct Place {
  int x, y;
};
Place KeyFor(char key) {
  switch (key) {
    case '7': return {487, 78};
    case '8': return {573, 78};
    case '9': return {659, 78};
    case '4': return {487, 152};
    case '5': return {573, 152};
    case '6': return {659, 152};
    case '.': return {745, 152};  // the locale's separator, a comma here
    case '1': return {487, 225};
    case '2': return {573, 225};
    case '3': return {659, 225};
    case '0': return {745, 225};
    default: return {-1, -1};
  }
}
constexpr Place kFuelLogTab{375, 21};
constexpr Place kCalibrationView{69, 301};
constexpr Place kApply{248, 125};
constexpr Place kEnter{703, 298};
constexpr Place kPaidField{336, 172};
constexpr Place kFullButton{291, 222};

// `value` with `decimals` decimals and a full stop, as the keypad types it.
std::string Fixed(double value, int decimals) {
  std::ostringstream text;
  text.precision(decimals);
  text << std::fixed << value;
  return text.str();
}

// A number as the files write it: trailing zeros of the decimals dropped.
std::string Trimmed(std::string number) {
  if (number.find('.') == std::string::npos) return number;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

class FuelEntryWindow : public OnXvfb {
 protected:
  // A press held for a tenth of a second, as a finger gives it; then a refresh tick or two.
  void ClickAt(int x, int y) {
    ASSERT_TRUE(RunTool({NIVRA_XDOTOOL, "mousemove", "--window", window, std::to_string(x),
                         std::to_string(y), "mousedown", "1", "sleep", "0.1", "mouseup", "1"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  void Screenshot(const std::string& name) {
    std::filesystem::create_directories(NIVRA_SCREENSHOT_DIR);
    const std::string path = std::string(NIVRA_SCREENSHOT_DIR) + "/" + name;
    ASSERT_TRUE(RunTool({NIVRA_IMPORT, "-window", window, path})) << "no screenshot " << path;
  }
  void Type(const std::string& number) {
    for (const char key : number) ClickAt(KeyFor(key).x, KeyFor(key).y);
  }
  // Types `litres` as a full fill and enters it.
  void EnterFullFill(const std::string& litres) {
    Type(litres);
    ClickAt(kFullButton.x, kFullButton.y);
    ClickAt(kEnter.x, kEnter.y);
  }
  // The number of tank rows in the history.
  int TankRows() const {
    const std::string text = HistoryText();
    int rows = 0;
    for (std::size_t at = text.find(",tank,"); at != std::string::npos;
         at = text.find(",tank,", at + 1)) {
      ++rows;
    }
    return rows;
  }
  // The time text of the history's last row.
  std::string LastTankTime() const {
    const std::string text = HistoryText();
    const std::size_t start = text.rfind('\n', text.size() - 2) + 1;
    return text.substr(start, text.find(',', start) - start);
  }
  std::string HistoryText() const { return shell_test::ReadFile(dir / "history.csv"); }
  std::string CompanionText() const { return shell_test::ReadFile(dir / "history.csv.fuel"); }

};

}  // namespace

TEST_F(FuelEntryWindow, PumpFiguresTypedOnTheKeypad_LandInTheCompanionFile) {
  ASSERT_NO_FATAL_FAILURE(StartX());
  // 25 s at 90 km/h, then silent: the engine off at the pump.
  StartSim({"--speed", "90", "--silence", "25:600"});
  ASSERT_NO_FATAL_FAILURE(PrepareFolder("[History]\nfile=history.csv\n"));
  ASSERT_NO_FATAL_FAILURE(
      Launch(nivra, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "LANG=ru_RU.UTF-8"}));
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("faults_silence") >= 3; }, 120000))
      << "the simulator never fell silent";
  ClickAt(kRefuelX, kRefuelY);
  ASSERT_TRUE(WaitUntil([&] { return HistoryText().find(",tank,") != std::string::npos; }, 30000))
      << "no tank row after the press";
  const std::string history = HistoryText();
  const std::size_t rowStart = history.find('\n') + 1;
  const std::string tankTime = history.substr(rowStart, history.find(',', rowStart) - rowStart);
  ClickAt(kFuelLogTab.x, kFuelLogTab.y);
  ASSERT_NO_FATAL_FAILURE(Screenshot("fuel-entry-offered.png"));

  // What the car burned, as the pump would give it, and a price of 55.5 a litre.
  const std::string litres = Fixed(TruthValue("fuel_l"), 4);
  const std::string paid = Fixed(TruthValue("fuel_l") * 55.5, 2);
  Type(litres);
  ClickAt(kPaidField.x, kPaidField.y);
  Type(paid);
  ClickAt(kFullButton.x, kFullButton.y);
  ASSERT_NO_FATAL_FAILURE(Screenshot("fuel-entry-typed.png"));
  ClickAt(kEnter.x, kEnter.y);

  // The record's decimals are the file's (a full stop), whatever the keypad showed.
  const std::string record = "pump," + tankTime + "," + Trimmed(litres) + "," +
                             Trimmed(paid) + ",full,";
  EXPECT_TRUE(WaitUntil([&] { return CompanionText().find(record) != std::string::npos; }, 10000))
      << "expected a line starting " << record << " in\n" << CompanionText();
  ASSERT_NO_FATAL_FAILURE(Screenshot("fuel-entry-entered.png"));
  ASSERT_NO_FATAL_FAILURE(TerminateNivra());
}

// Calibration as a driver does it in the window. The car's injectors give 2820 cm³/min while
// the program is set to 3200 (141 and 160, twenty times over, so that a tank burns the litres
// a suggestion needs within two minutes): fill up, drive, fill up again and type the litres the
// car burned, then "Применить" on the suggestion. The new inj_vol is the car's within 1 %.
TEST_F(FuelEntryWindow, LitresTypedAfterTwoFullFills_SuggestionAppliedByThePress) {
  constexpr double kSetFlow = 3200;
  constexpr double kTrueFlow = 2820;
  ASSERT_NO_FATAL_FAILURE(StartX());
  StartSim({"--speed", "90", "--true-inj-vol", "2820", "--cyl", "6", "--silence", "10:20",
            "--silence", "150:600"});
  ASSERT_NO_FATAL_FAILURE(
      PrepareFolder("[Main]\nCOM=" + LinkPath() +
                    "\ninj_vol=3200\ncyl=6\n[History]\nfile=history.csv\n"));
  ASSERT_NO_FATAL_FAILURE(
      Launch(nivra, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "LANG=ru_RU.UTF-8"}));
  ASSERT_NO_FATAL_FAILURE(FindWindow());

  // The first fill-up opens the span: its litres are those of the drive before.
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("elapsed_s") >= 14; }, 60000));
  ClickAt(kRefuelX, kRefuelY);
  ASSERT_TRUE(WaitUntil([&] { return TankRows() == 1; }, 30000)) << HistoryText();
  const double burnedBefore = TruthValue("fuel_l");
  ClickAt(kFuelLogTab.x, kFuelLogTab.y);
  EnterFullFill(Fixed(burnedBefore, 3));

  // The tank that closes it, with what the car burned since.
  ASSERT_TRUE(WaitUntil([&] { return TruthValue("elapsed_s") >= 154; }, 240000));
  ClickAt(kRefuelX, kRefuelY);
  ASSERT_TRUE(WaitUntil([&] { return TankRows() == 2; }, 30000)) << HistoryText();
  const double burned = TruthValue("fuel_l") - burnedBefore;
  ASSERT_GT(burned, 2.5) << "too little for a suggestion";
  const std::string pumped = Fixed(burned, 3);
  EnterFullFill(pumped);

  ASSERT_TRUE(WaitUntil([&] {
    return CompanionText().find("pump," + LastTankTime() + "," + Trimmed(pumped)) !=
           std::string::npos;
  }, 10000)) << "the closing tank's litres were not stored:\n" << CompanionText();
  ClickAt(kCalibrationView.x, kCalibrationView.y);
  ASSERT_NO_FATAL_FAILURE(Screenshot("fuel-calibration-suggested.png"));
  ClickAt(kApply.x, kApply.y);
  std::optional<double> injVol;
  EXPECT_TRUE(WaitUntil([&] {
    injVol = IniNumber(IniText(), "Main", "inj_vol");
    return injVol && *injVol != kSetFlow;
  }, 10000)) << "not saved at once:\n" << IniText();
  ASSERT_TRUE(injVol.has_value());
  EXPECT_NEAR(*injVol, kTrueFlow, kTrueFlow * 0.01);
  ASSERT_NO_FATAL_FAILURE(Screenshot("fuel-calibration-applied.png"));
  const std::string records = CompanionText();
  EXPECT_NE(records.find("calibration,"), std::string::npos) << records;
  RecordProperty("pumped_l", pumped);
  RecordProperty("inj_vol", std::to_string(*injVol));
  std::cout << "burned " << burned << " l, typed " << pumped << "; inj_vol 3200 -> "
            << *injVol << " (car: 2820)\n" << records;
  ASSERT_NO_FATAL_FAILURE(TerminateNivra());
}

}  // namespace e2e
