// The window's history of the driver's commands, with its real reader thread: the row each
// command appends from the reader's master counter, no file without the setting, and a refused
// append that is shown once and lands later.

#include <QMessageBox>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "platform/number_format.h"
#include "src/History.h"
#include "src/Main_unit.h"
#include "tests/fakes/manual_clock.h"
#include "tests/fakes/no_port.h"
#include "tests/fakes/scripted_line.h"
#include "tests/support/pump_events.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_environment.h"

struct TNIVRA_MainFormInspector {
  static TReadThread& Thread(TNIVRA_MainForm& form) { return *form.readThread; }
};

namespace {

using namespace std::chrono_literals;

// A K-line to an ECU that answers every request at 750 rpm, 60 km/h, 2.56 ms.
class EcuLine : public fakes::ScriptedLine {
 public:
  explicit EcuLine(fakes::ManualClock& clock) : ScriptedLine(clock) {
    SetEcho(true);
    SetResponder([this, answer = fakes::AnswerEachRequest([] {
                    return std::array<uint8_t, 8>{0x0B, 0xB8, 0x3C, 0x0A, 0x82, 0xAF, 0x33, 0x64};
                  })](const std::vector<uint8_t>& moved) {
      std::vector<uint8_t> reply = answer(moved);
      if (!reply.empty()) ++answered_;
      return reply;
    });
  }
  int Answered() const { return answered_.load(); }

 private:
  std::atomic<int> answered_{0};
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

const std::string kHeader(kHistoryHeader);

class WindowHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { saveTickCount = 0; }
  void TearDown() override { form.reset(); }

  void Open(platform::SerialDevice& device, platform::Clock& clock) {
    form = std::make_unique<TNIVRA_MainForm>(
        nullptr, support::TestEnvironment(device, clock, random, settingsPath, reports));
  }
  void Open() { Open(noPort, shortRests); }
  void WriteSettings(const std::string& text) { support::PutFile(settingsPath, text); }
  TReadThread& Thread() { return TNIVRA_MainFormInspector::Thread(*form); }
  void SetMaster(TripCounter LiveData::*counter, const TripCounter& value) {
    lib::Locker lock(&mainLock);
    Thread().liveData.*counter = value;
  }
  TripCounter Master(TripCounter LiveData::*counter) {
    lib::Locker lock(&mainLock);
    return Thread().liveData.*counter;
  }
  QMessageBox* Box() { return form->findChild<QMessageBox*>(QStringLiteral("saveErrorBox")); }
  std::string History() {
    return std::filesystem::exists(historyPath) ? support::GetFile(historyPath) : std::string();
  }

  support::TempDir folder{"window_history"};
  std::string settingsPath = folder / "nivra.ini";
  std::string historyPath = folder / "history.csv";
  support::ShortRestClock shortRests;
  platform::SystemRandom random;
  fakes::NoPort noPort;
  std::vector<std::string> reports;
  std::unique_ptr<TNIVRA_MainForm> form;  // last: the reader goes before what it uses
};

// 412.5 km on 33.125 l (at 160 cm³/min and 4 cylinders) in 7 h 15 min.
const TripCounter kCounter{412.5, 33.125 * 60e6 / (160 * 4 * 0.5), 7.25};

struct CommandCase {
  const char* name;
  void (TNIVRA_MainForm::*click)();
  TripCounter LiveData::*counter;
  const char* settings;  // section Main
  const char* figures;   // the row after its time
};

class WindowHistoryCommands : public WindowHistoryTest,
                              public ::testing::WithParamInterface<CommandCase> {};

// The row holds the master counter as the command found it, with the settings in force, and
// the master counter is cleared. The path is taken from the settings file's folder.
TEST_P(WindowHistoryCommands, AppendsTheClearedMasterCounter) {
  const CommandCase& c = GetParam();
  WriteSettings(std::string("[Main]\n") + c.settings + "[History]\nfile=history.csv\n");
  Open();
  SetMaster(c.counter, kCounter);
  const std::time_t before = std::time(nullptr);
  (form.get()->*c.click)();
  const std::time_t after = std::time(nullptr);

  const std::string text = History();
  ASSERT_EQ(text.rfind(kHeader, 0), 0u) << text;
  const std::string row = text.substr(kHeader.size());
  const std::size_t comma = row.find(',');
  ASSERT_NE(comma, std::string::npos) << row;
  EXPECT_EQ(row.substr(comma + 1), std::string(c.figures) + "\n");
  const std::string time = row.substr(0, comma);
  EXPECT_TRUE(time == LocalTimeText(before) || time == LocalTimeText(after)) << time;

  const TripCounter master = Master(c.counter);
  EXPECT_EQ(master.distanceKm, 0.0);
  EXPECT_EQ(master.injectorMs, 0.0);
  EXPECT_EQ(master.hours, 0.0);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(Box(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowHistoryCommands,
    ::testing::Values(
        CommandCase{"Refuel", &TNIVRA_MainForm::Button2Click, &LiveData::tankCounter,
                    "inj_vol=160\ncyl=4\nliter_cost=22\n",
                    "tank,412.5,33.125,8.03030303030303,728.75,7.25,56.8965517241379,160,4,22"},
        // 6 cylinders at 200 cm³/min burn 1.875 times as much from the same pulses.
        CommandCase{"Reset", &TNIVRA_MainForm::Button1Click, &LiveData::tripCounter,
                    "inj_vol=200\ncyl=6\nliter_cost=50.5\n",
                    "trip,412.5,62.109375,15.0568181818182,3136.5234375,7.25,56.8965517241379,"
                    "200,6,50.5"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WithoutCase {
  const char* name;
  const char* settings;
  const char* told = nullptr;  // the one line on stderr after the settings file's name, if any
};

class WindowWithoutHistory : public WindowHistoryTest,
                             public ::testing::WithParamInterface<WithoutCase> {};

// Without a history file named the commands only clear, and the folder gets nothing new.
TEST_P(WindowWithoutHistory, CommandsWriteNoFile) {
  WriteSettings(GetParam().settings);
  Open();
  SetMaster(&LiveData::tankCounter, kCounter);
  SetMaster(&LiveData::tripCounter, kCounter);
  form->Button2Click();
  form->Button1Click();
  EXPECT_EQ(Master(&LiveData::tankCounter).distanceKm, 0.0);
  EXPECT_EQ(Master(&LiveData::tripCounter).distanceKm, 0.0);
  EXPECT_EQ(Box(), nullptr);
  form.reset();
  // The settings file and its save reserve, no history.
  EXPECT_EQ(folder.Listing(), (std::set<std::string>{"nivra.ini", ".nivra.ini.reserve"}));
  if (GetParam().told) {
    EXPECT_EQ(reports, std::vector<std::string>{settingsPath + ": " + GetParam().told});
  } else {
    EXPECT_TRUE(reports.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowWithoutHistory,
    ::testing::Values(WithoutCase{"NoSection", "[Main]\ncyl=4\n"},
                      WithoutCase{"OtherKey", "[History]\nfolder=history.csv\n",
                                  "[History] folder is no setting of this program (file)"},
                      WithoutCase{"EmptyPath", "[History]\nfile=\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused append clears the counter all the same, is shown once in the non-modal box, and
// its row lands with the next counter save that succeeds, before the rows that came after it.
TEST_F(WindowHistoryTest, RefusedAppend_ShownOnceAndTheRowLandsWithTheNextCounterSave) {
  const std::string gone = folder / "gone";
  historyPath = gone + "/history.csv";
  WriteSettings("[History]\nfile=" + historyPath + "\n");
  Open();
  SetMaster(&LiveData::tankCounter, kCounter);
  form->Button2Click();
  EXPECT_EQ(Master(&LiveData::tankCounter).distanceKm, 0.0) << "the clear comes first";
  ASSERT_NE(Box(), nullptr);
  EXPECT_TRUE(Box()->isVisible());
  EXPECT_EQ(Box()->windowModality(), Qt::NonModal);
  EXPECT_EQ(Box()->text().toStdString(), "Unable to write to " + historyPath + ": No such file or directory");

  Box()->hide();  // the driver dismisses it
  SetMaster(&LiveData::tripCounter, {1, 2, 3});
  form->Button1Click();
  EXPECT_FALSE(Box()->isVisible()) << "the same run of failures is not shown again";
  EXPECT_EQ(Master(&LiveData::tripCounter).distanceKm, 0.0);

  std::filesystem::create_directory(gone);
  for (int i = 0; i < 244; ++i) form->Timer1Timer();
  ASSERT_EQ(saveTickCount, 0u) << "the counter save landed";
  const std::vector<std::string> lines = Split(History(), '\n');
  ASSERT_EQ(lines.size(), 3u) << History();
  EXPECT_EQ(lines[0] + "\n", kHeader);
  EXPECT_NE(lines[1].find(",tank,412.5,33.125,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(",trip,1,"), std::string::npos) << lines[2];
  EXPECT_FALSE(Box()->isVisible());

  std::filesystem::remove_all(gone);
  SetMaster(&LiveData::tankCounter, kCounter);  // a clear of nothing counted makes no row
  form->Button2Click();
  EXPECT_TRUE(Box()->isVisible()) << "a new run of failures is shown again";
}

// What the run could not append goes at exit; what still cannot is told in a line.
// A row still refused at exit waits beside the settings file and lands in the next run.
TEST_F(WindowHistoryTest, RefusedAppend_RowLandsAtExitOrInTheNextRun) {
  const std::string gone = folder / "gone";
  const std::string pending = folder / "nivra-history.pending";
  const std::string pendingFuel = folder / "nivra-fuel.pending";
  historyPath = gone + "/history.csv";
  WriteSettings("[History]\nfile=gone/history.csv\n");
  for (const bool folderBackAtExit : {true, false}) {
    SCOPED_TRACE(folderBackAtExit ? "folder back" : "folder still missing");
    reports.clear();
    Open();
    SetMaster(&LiveData::tankCounter, kCounter);
    form->Button2Click();
    ASSERT_FALSE(std::filesystem::exists(historyPath));
    if (folderBackAtExit) std::filesystem::create_directory(gone);
    form.reset();
    if (folderBackAtExit) {
      EXPECT_NE(History().find(",tank,412.5,33.125,"), std::string::npos) << History();
      EXPECT_TRUE(reports.empty());
      std::filesystem::remove_all(gone);
      continue;
    }
    // The row's odometer record, refused beside it, waits as well.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "Unable to write to " + historyPath +
                              ".fuel: No such file or directory; 1 row waits in " + pendingFuel +
                              " for the next run");
    EXPECT_EQ(reports[1], "Unable to write to " + historyPath +
                              ": No such file or directory; 1 row waits in " + pending +
                              " for the next run");
    std::filesystem::create_directory(gone);
    Open();
    const std::vector<std::string> lines = Split(History(), '\n');
    ASSERT_EQ(lines.size(), 2u) << History();
    EXPECT_NE(lines[1].find(",tank,412.5,33.125,"), std::string::npos) << lines[1];
    EXPECT_FALSE(std::filesystem::exists(pending));
    EXPECT_FALSE(std::filesystem::exists(pendingFuel));
    EXPECT_EQ(Split(support::GetFile(historyPath + ".fuel"), '\n').size(), 2u)
        << "header and the odometer, once";
    form.reset();
    EXPECT_EQ(Split(History(), '\n').size(), 2u) << "written once";
  }
}

TEST_F(WindowHistoryTest, RefuelsWhileTheReaderIntegrates_NothingLostOrCountedTwice) {
  WriteSettings("[Main]\nCOM=/dev/ttyECU\n[Total]\ninj=15000000\ntrip=1000.5\ntime=20.25\n"
                "[Tank]\ninj=1875000\ntrip=125.5\ntime=2.75\n[History]\nfile=history.csv\n");
  fakes::ManualClock lineClock;
  EcuLine line(lineClock);
  Open(line, shortRests);
  int refuels = 0;
  EXPECT_TRUE(support::PumpUntil([&] {
    form->Button2Click();
    ++refuels;
    return line.Answered() >= 200 && refuels >= 50;
  }, 60s));
  form.reset();

  const platform::IniFile saved(settingsPath);
  double rowsKm = 0;
  double rowsHours = 0;
  // A press that found the tank still at zero (no cycle between two presses) wrote no row.
  const std::vector<std::string> lines = Split(History(), '\n');
  ASSERT_GT(lines.size(), 1u);
  ASSERT_LE(lines.size(), std::size_t(refuels) + 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = Split(lines[i], ',');
    ASSERT_EQ(fields.size(), 11u) << lines[i];
    rowsKm += platform::ParseFloat(fields[2]).value();
    rowsHours += platform::ParseFloat(fields[6]).value();
  }
  const double totalKm = saved.ReadFloat("Total", "trip", -1) - 1000.5;
  const double totalHours = saved.ReadFloat("Total", "time", -1) - 20.25;
  EXPECT_GT(totalKm, 0.0) << "the reader integrated";
  EXPECT_NEAR(rowsKm + saved.ReadFloat("Tank", "trip", -1), 125.5 + totalKm, 1e-8);
  EXPECT_NEAR(rowsHours + saved.ReadFloat("Tank", "time", -1), 2.75 + totalHours, 1e-8);
}

// Qt says the display is gone on a thread of its own (Wayland's event thread) while the driver
// refuels and resets on the window thread and the reader integrates. The display-lost save
// runs there, through the store alone: under ThreadSanitizer a window member touched from that
// thread is a reported race. The clears before the save are in the file and the history once
// each; the save is the exit save, so later commands change nothing on disk.
TEST_F(WindowHistoryTest, DisplayLostOnAnotherThreadWhileCommandsRun_NoRowLostOrDoubled) {
  WriteSettings("[Main]\nCOM=/dev/ttyECU\n[History]\nfile=history.csv\n");
  fakes::ManualClock lineClock;
  EcuLine line(lineClock);
  Open(line, shortRests);
  std::atomic<bool> lost{false};
  std::thread display([&] {
    while (line.Answered() < 100) std::this_thread::sleep_for(1ms);
    qWarning("The Wayland connection broke. Did the Wayland compositor die?");
    lost = true;
  });
  int clears = 0;
  EXPECT_TRUE(support::PumpUntil([&] {
    (clears % 2 == 0 ? form->Button2Click() : form->Button1Click());
    ++clears;
    return lost.load() && clears >= 20;
  }, 60s));
  display.join();
  const std::string historyAtTheSave = History();
  const std::string settingsAtTheSave = support::GetFile(settingsPath);
  form.reset();
  EXPECT_EQ(History(), historyAtTheSave) << "written after the exit save";
  EXPECT_EQ(support::GetFile(settingsPath), settingsAtTheSave) << "saved after the exit save";

  const platform::IniFile saved(settingsPath);
  double tankKm = 0;
  double tripKm = 0;
  const std::vector<std::string> lines = Split(historyAtTheSave, '\n');
  ASSERT_GT(lines.size(), 1u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = Split(lines[i], ',');
    ASSERT_EQ(fields.size(), 11u) << lines[i];
    (fields[1] == "tank" ? tankKm : tripKm) += platform::ParseFloat(fields[2]).value();
  }
  // Trip, Tank and Total count the same distance from zero.
  const double totalKm = saved.ReadFloat("Total", "trip", -1);
  EXPECT_GT(totalKm, 0.0) << "the reader integrated";
  EXPECT_NEAR(tankKm + saved.ReadFloat("Tank", "trip", -1), totalKm, 1e-9 * totalKm);
  EXPECT_NEAR(tripKm + saved.ReadFloat("Trip", "trip", -1), totalKm, 1e-9 * totalKm);
}

}  // namespace
