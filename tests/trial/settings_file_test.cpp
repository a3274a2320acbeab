// The whole program over settings files a driver's machine may hold: garbage, a huge file,
// duplicates, stray lines, CR-LF line ends, no final newline. The file class is tested on these
// line by line; here they go through the program's own load and exit save, and the values must
// reach the reader thread and come back. Each run lets the program poll a standing car (the
// simulator at 0 km/h, so no distance is added and every stored distance must come back exactly
// as loaded), stops it with SIGTERM and reads what the exit path saved.

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "tests/support/ecu_sim_runner.h"
#include "tests/trial/program_run.h"

namespace trial {
namespace {

// Binary garbage: every byte value, line breaks, brackets and '=' among them.
std::string Garbage(size_t bytes) {
  std::mt19937 random(1);
  std::string text(bytes, '\0');
  for (char& c : text) c = static_cast<char>(random() & 0xFF);
  return text;
}

// 20 MB of lines in a section the program does not own.
std::string HugeForeignSection() {
  std::string text = "[Log]\r\n";
  text.reserve(20'100'000);
  for (int i = 0; text.size() < 20'000'000; ++i) {
    text += "entry" + std::to_string(i) + "=fuel stop at km " + std::to_string(i * 7) +
            ", paid 41.20, receipt kept\r\n";
  }
  return text;
}

struct FileCase {
  const char* name;
  // The settings file; "@COM@" becomes the simulator's link.
  std::string text;
  // Stored distances that must come back as loaded: {section, km}.
  std::vector<std::pair<const char*, double>> distances;
  // inj_vol as the program must have understood it.
  double injectorFlow = 160;
  // Bytes of the original that the program does not own; each must survive, in this order.
  std::vector<std::string> foreign;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

std::vector<FileCase> Cases() {
  const std::string garbage = Garbage(64 * 1024);
  const std::string huge = HugeForeignSection();
  return {
      {"BinaryGarbage", garbage + "\n[Main]\nCOM=@COM@\n", {{"Total", 0}, {"Tank", 0}}, 160,
       {garbage}},
      {"HugeFile", huge + "[Main]\r\nCOM=@COM@\r\n[Total]\r\ntrip=123.5\r\n", {{"Total", 123.5}},
       160, {huge}},
      {"DuplicatesAndLinesWithoutEquals",
       "[Main]\nCOM=@COM@\nCOM=/nonexistent/port\njust a remark\ninj_vol=180\n[Total]\ntrip=5\n"
       "trip 12\ntrip=99\n=7\n[MAIN]\ninj_vol=999\n[total]\ntrip=77\n",
       {{"Total", 5}}, 180,
       {"COM=/nonexistent/port\njust a remark\n", "trip 12\ntrip=99\n=7\n",
        "[MAIN]\ninj_vol=999\n[total]\ntrip=77\n"}},
      {"CrLfWithoutFinalNewline",
       "[Main]\r\nCOM=@COM@\r\n; fuel log\r\n[Tank]\r\ninj=1000\r\ntime=2\r\ntrip=40.5",
       {{"Tank", 40.5}}, 160, {"; fuel log\r\n"}},
  };
}

std::string WithLink(std::string text, const std::string& link) {
  const std::string marker = "@COM@";
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    text.replace(at, marker.size(), link);
  }
  return text;
}

class SettingsFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFile, IsReadAndWrittenBackWithoutLosingForeignLines) {
  const FileCase& c = GetParam();
  EcuSimRunner sim({"--speed", "0"});
  ASSERT_TRUE(sim.Start()) << sim.Error();
  ProgramRun program(WithLink(c.text, sim.LinkPath()));
  ASSERT_TRUE(program.Start()) << program.Error();
  // Replies prove that the program read its port name out of this file and is polling.
  ASSERT_TRUE(sim.WaitForTruth([](const ecusim::Truth& t) { return t.replies >= 5; }, 60000))
      << program.Report();
  ASSERT_TRUE(program.Terminate()) << program.Error() << "\n" << program.Report();

  const std::string saved = program.IniText();
  const platform::IniFile file(program.IniPath());
  EXPECT_EQ(file.ReadString("Main", "COM", ""), sim.LinkPath());
  EXPECT_EQ(file.ReadFloat("Main", "inj_vol", -1), c.injectorFlow);
  EXPECT_EQ(file.ReadInteger("Main", "speed", -1), 6000);
  EXPECT_EQ(file.ReadInteger("Main", "cyl", -1), 4);
  EXPECT_EQ(file.ReadFloat("Main", "liter_cost", -1), 22);
  EXPECT_EQ(file.ReadFloat("Main", "tank", -1), 60);
  for (const auto& [section, km] : c.distances) {
    EXPECT_EQ(file.ReadFloat(section, "trip", -1), km) << section;
    EXPECT_GT(file.ReadFloat(section, "time", -1), 0) << section << ": the run's time is saved";
  }
  size_t from = 0;
  for (const std::string& bytes : c.foreign) {
    const size_t at = saved.find(bytes, from);
    EXPECT_NE(at, std::string::npos) << "lost or reordered: " << bytes.substr(0, 80);
    if (at != std::string::npos) from = at + bytes.size();
  }
  if (HasFailure()) std::cerr << program.Report();
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFile, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Settings typed wrong: each is told once on stderr, the program polls as the rest of the file
// says, and the exit save leaves the user's lines as they were.
TEST(SettingsFileTypedWrong, ToldOnceOnStderrAndLeftAsWritten) {
  EcuSimRunner sim({"--speed", "0"});
  ASSERT_TRUE(sim.Start()) << sim.Error();
  const std::string typedMain = "inj_vol=16O\ncyl=four\nCOMM=/dev/ttyUSB0\ntank=-5\n";
  const std::string typedSection = "[Mian]\ncyl=6\n";
  ProgramRun program("[Main]\nCOM=" + sim.LinkPath() + "\n" + typedMain + typedSection);
  ASSERT_TRUE(program.Start()) << program.Error();
  ASSERT_TRUE(sim.WaitForTruth([](const ecusim::Truth& t) { return t.replies >= 5; }, 60000))
      << program.Report();
  ASSERT_TRUE(program.Terminate()) << program.Error() << "\n" << program.Report();

  const std::string report = program.Report();
  const std::string stderrText = report.substr(report.find("--- stderr:\n"));
  for (const char* line :
       {"[Main] inj_vol=16O is not a number; 160 is used\n",
        "[Main] cyl=four is not a whole number; 4 is used\n",
        "[Main] COMM is no setting of this program (COM, inj_vol, speed, cyl, demo, liter_cost, "
        "tank)\n",
        "[Main] tank=-5 is not a tank volume; it is used as written\n",
        "section [Mian] is not read; did you mean [Main]?\n"}) {
    EXPECT_EQ(Occurrences(stderrText, std::string("/nivra.ini: ") + line), 1u) << line;
  }
  // The save adds the keys that were missing (speed, liter_cost) and changes none of these.
  EXPECT_NE(program.IniText().find(typedMain), std::string::npos) << report;
  EXPECT_NE(program.IniText().find(typedSection), std::string::npos) << report;
}

}  // namespace
}  // namespace trial
