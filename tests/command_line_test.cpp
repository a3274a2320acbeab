// The program's own options: --help and --version answer, anything else is left to Qt.

#include "src/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// No status means that the options were not answered and the program should go on to run.
struct Answer {
  std::optional<int> status;
  std::string text;
};

Answer Answered(std::vector<std::string> args) {
  // The name goes in before the pointers are collected, since inserting later would move the
  // strings they point to.
  args.insert(args.begin(), "nivra");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // argv ends in a null pointer, as in main, but the count passed below leaves it out.
  argv.push_back(nullptr);
  char* buffer = nullptr;
  size_t size = 0;
  // The stream grows its own buffer in memory. Pointer and size are valid only after a flush or
  // close, so the text is copied after fclose, and the caller must free the buffer.
  std::FILE* out = open_memstream(&buffer, &size);
  Answer answer;
  // One stream serves as both outputs, so the text holds whatever was written to either.
  answer.status =
      AnswerCommandLine(int(args.size()), argv.data(), out, out, "/opt/car/nivra.ini");
  std::fclose(out);
  answer.text.assign(buffer, size);
  std::free(buffer);
  return answer;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::optional<int> status;
  std::vector<std::string> says;  // each somewhere in the text
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, AnswersItsOwnOptionsAndLeavesTheRestToQt) {
  const Answer answer = Answered(GetParam().args);
  EXPECT_EQ(answer.status, GetParam().status);
  for (const std::string& part : GetParam().says) {
    EXPECT_NE(answer.text.find(part), std::string::npos) << part << " in:\n" << answer.text;
  }
  // An empty list demands complete silence: options left to Qt must print nothing.
  if (GetParam().says.empty()) {
    EXPECT_EQ(answer.text, "");
  }
}

// Help is looked for behind other options too, so "-platform offscreen --help" still answers with
// 0. "-help" with one dash is not the program's own and gives no status. The version's expected
// text is joined from literals by the compiler, so NIVRA_VERSION must be a string literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        Case{"Help",
             {"--help"},
             0,
             {"Usage: nivra", "Settings file: /opt/car/nivra.ini", "COM=COM1", "inj_vol=160",
              "cyl=4", "speed=6000", "liter_cost=22", "tank=60", "demo=0", "[Total]",
              "trip=", "inj=", "time=", "[History]", "nivra-history", "--fullscreen",
              "--autostart on", "--autostart off"}},
        Case{"HelpAfterQtOptions", {"-platform", "offscreen", "--help"}, 0, {"Usage: nivra"}},
        Case{"Version", {"--version"}, 0, {"nivra " NIVRA_VERSION "\n"}},
        Case{"NoOptions", {}, std::nullopt, {}},
        Case{"QtOptionsOnly", {"-platform", "offscreen", "-style", "fusion"}, std::nullopt, {}},
        Case{"SingleDashIsQts", {"-help"}, std::nullopt, {}},
        Case{"FullScreenRuns", {"--fullscreen", "-platform", "offscreen"}, std::nullopt, {}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Kept apart from Case because this question has a plain yes or no answer and prints nothing to
// compare.
struct FullScreenCase {
  const char* name;
  std::vector<std::string> args;
  bool fullScreen;
};
void PrintTo(const FullScreenCase& c, std::ostream* os) { *os << c.name; }

class FullScreenOption : public testing::TestWithParam<FullScreenCase> {};

TEST_P(FullScreenOption, OnlyTheExactOptionAnywhereAsksForIt) {
  // A copy, because the parameter is const while argv needs pointers to writable characters.
  std::vector<std::string> args = GetParam().args;
  args.insert(args.begin(), "nivra");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  EXPECT_EQ(AsksForFullScreen(int(args.size()), argv.data()), GetParam().fullScreen);
}

// "--full" and "-fullscreen" must both give false: neither a shortened form nor a single dash
// counts. The position does not matter, as "-platform xcb --fullscreen" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullScreenOption,
    testing::Values(FullScreenCase{"Alone", {"--fullscreen"}, true},
                    FullScreenCase{"AfterQtOptions", {"-platform", "xcb", "--fullscreen"}, true},
                    FullScreenCase{"None", {}, false},
                    FullScreenCase{"QtOptionsOnly", {"-platform", "xcb"}, false},
                    FullScreenCase{"SingleDash", {"-fullscreen"}, false},
                    FullScreenCase{"Prefix", {"--full"}, false}),
    [](const testing::TestParamInfo<FullScreenCase>& info) { return info.param.name; });

}  // namespace
