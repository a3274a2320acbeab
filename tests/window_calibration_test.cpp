// A calibration applied to the window: its bounds, the setting in force and in its edit box,
// and the settings file written at once, also for a second calibration in the same run.

#include <QLineEdit>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "platform/number_format.h"
#include "src/Main_unit.h"
#include "tests/fakes/no_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_environment.h"

namespace {

class WindowCalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override { saveTickCount = 0; }
  void Open() {
    TMainFormEnvironment environment =
        support::TestEnvironment(noPort, shortRests, random, settingsPath, reports);
    environment.showExitError = [this](const std::string& message) {
      exitErrors.push_back(message);
    };
    form = std::make_unique<TNIVRA_MainForm>(nullptr, environment);
  }
  void WriteSettings(const std::string& text) { support::PutFile(settingsPath, text); }
  std::string Edit1() {
    return form->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text().toStdString();
  }
  std::string InjVolOnDisk() {
    return platform::IniFile(settingsPath).ReadString("Main", "inj_vol", "(none)");
  }

  support::TempDir folder{"window_calibration"};
  std::string settingsPath = folder / "nivra.ini";
  support::ShortRestClock shortRests;
  platform::SystemRandom random;
  fakes::NoPort noPort;
  std::vector<std::string> reports;
  std::vector<std::string> exitErrors;
  std::unique_ptr<TNIVRA_MainForm> form;
};

struct BoundCase {
  const char* name;
  double newInjVol;  // against 160 in force
  bool applied;
};

class CalibrationBounds : public WindowCalibrationTest,
                          public ::testing::WithParamInterface<BoundCase> {};

// A factor from 0.5 to 2 is in force at once and in the file before the exit; any other value
// changes nothing and says why.
TEST_P(CalibrationBounds, AppliedWithinHalfToTwiceElseRefusedAndNothingChanged) {
  const BoundCase& c = GetParam();
  WriteSettings("[Main]\ninj_vol=160\ncyl=6\n");
  Open();
  std::string refusal;
  EXPECT_EQ(form->ApplyCalibration(c.newInjVol, refusal), c.applied) << refusal;
  const std::string expected = c.applied ? platform::FloatToIniText(c.newInjVol) : "160";
  EXPECT_EQ(Edit1(), expected);
  EXPECT_EQ(InjVolOnDisk(), expected) << "saved at once";
  if (c.applied) {
    EXPECT_TRUE(refusal.empty()) << refusal;
  } else {
    EXPECT_NE(refusal.find("inj_vol"), std::string::npos) << refusal;
  }
  form.reset();
  EXPECT_EQ(InjVolOnDisk(), expected) << "and at exit";
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(exitErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationBounds,
    ::testing::Values(BoundCase{"Half", 80, true}, BoundCase{"Twice", 320, true},
                      BoundCase{"Measured", 141.125, true},
                      BoundCase{"BelowHalf", 79.99, false}, BoundCase{"AboveTwice", 320.01, false},
                      BoundCase{"Zero", 0, false}, BoundCase{"Negative", -160, false},
                      BoundCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), false},
                      BoundCase{"Infinite", std::numeric_limits<double>::infinity(), false},
                      // The runaway the last tank alone once gave.
                      BoundCase{"Runaway", 1200076.8, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The second calibration of a run is measured against the first, and is what the file keeps:
// the exit save must not take the first one's text for a user's edit and keep it.
TEST_F(WindowCalibrationTest, SecondCalibrationInARun_IsTheOneKept) {
  WriteSettings("[Main]\ninj_vol=160\nliter_cost=50\n");
  Open();
  std::string refusal;
  ASSERT_TRUE(form->ApplyCalibration(300, refusal)) << refusal;
  EXPECT_FALSE(form->ApplyCalibration(100, refusal)) << "0.33 times 300";
  ASSERT_TRUE(form->ApplyCalibration(200, refusal)) << refusal;
  EXPECT_EQ(InjVolOnDisk(), "200");
  form.reset();
  EXPECT_EQ(InjVolOnDisk(), "200");
  EXPECT_EQ(platform::IniFile(settingsPath).ReadString("Main", "liter_cost", ""), "50");
}

// A key the user edited in the file while the program ran keeps the user's text; inj_vol is
// the driver's press and is written.
TEST_F(WindowCalibrationTest, UsersEditOfAnotherKeyMeanwhile_Kept) {
  WriteSettings("[Main]\ninj_vol=160\nliter_cost=50\n");
  Open();
  WriteSettings("[Main]\ninj_vol=160\nliter_cost=61.5\n");
  std::string refusal;
  ASSERT_TRUE(form->ApplyCalibration(150, refusal)) << refusal;
  form.reset();
  const platform::IniFile saved(settingsPath);
  EXPECT_EQ(saved.ReadString("Main", "inj_vol", ""), "150");
  EXPECT_EQ(saved.ReadString("Main", "liter_cost", ""), "61.5");
}

// A refused save leaves the setting in force as it was, and says why.
TEST_F(WindowCalibrationTest, RefusedSave_NothingChangedAndTheReasonGiven) {
  const std::string inner = folder / "inner";
  std::filesystem::create_directory(inner);
  settingsPath = inner + "/nivra.ini";
  WriteSettings("[Main]\ninj_vol=160\n");
  Open();
  std::filesystem::remove_all(inner);
  std::string refusal;
  EXPECT_FALSE(form->ApplyCalibration(150, refusal));
  EXPECT_EQ(refusal.rfind("Unable to write to " + settingsPath + ": ", 0), 0u) << refusal;
  EXPECT_EQ(Edit1(), "160");
  form.reset();
}

// While the settings file cannot be read, its other settings are unknown: nothing is written.
TEST_F(WindowCalibrationTest, SettingsFileUnreadable_Refused) {
  ASSERT_EQ(mkfifo(settingsPath.c_str(), 0600), 0);
  Open();
  std::string refusal;
  EXPECT_FALSE(form->ApplyCalibration(150, refusal));
  EXPECT_NE(refusal.find("could not be read"), std::string::npos) << refusal;
  EXPECT_EQ(Edit1(), "160");
  std::filesystem::remove(settingsPath);
  form.reset();
}

}  // namespace
