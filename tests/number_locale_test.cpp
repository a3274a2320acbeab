// The display's number texts under real locales: the panels' texts, the statistics table and
// the gauges' value text take the decimal separator of LC_NUMERIC; the settings file keeps its
// full stop. scripts/install-deps.sh generates ru_RU.UTF-8; C.UTF-8 comes with the C library.

#include <clocale>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/number_format.h"
#include "src/Data.h"
#include "src/Gauge.h"
#include "tests/fakes/memory_grid.h"
#include "tests/fakes/recording_canvas.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DecimalSeparator;
using platform::FloatToStrF;
using platform::kDisplayPrecision;

struct LocaleCase {
  const char* name;
  const char* locale;
  const char* separator;
};
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.locale; }

// Each test runs under its locale, as the program does once it has taken the user's; the
// C locale of a process that never called setlocale is put back after it.
class UnderLocale : public testing::TestWithParam<LocaleCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, GetParam().locale), nullptr)
        << GetParam().locale << " is not generated: run scripts/install-deps.sh";
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // "12" and "5" give "12,5" under ru_RU.UTF-8.
  std::string Number(const std::string& whole, const std::string& fraction) const {
    return whole + GetParam().separator + fraction;
  }
};

TEST_P(UnderLocale, SeparatorIsTheLocales) {
  EXPECT_EQ(DecimalSeparator(), GetParam().separator);
}

TEST_P(UnderLocale, PanelTextsUseIt) {
  EXPECT_EQ(FloatToStrF(3.84, kDisplayPrecision, 3), Number("3", "840"));  // the injector panel
  EXPECT_EQ(FloatToStrF(-0.15, kDisplayPrecision, 1), Number("-0", "1"));
  EXPECT_EQ(FloatToStrF(12345678, kDisplayPrecision, 3), Number("1", "23457E+007"));
  EXPECT_EQ(FloatToStrF(60, kDisplayPrecision, 0), "60");
}

TEST_P(UnderLocale, StatisticsTableUsesIt) {
  const TripCounter counter{10, 150000, 0.2};  // 0.8 l over 10 km in 12 minutes
  TripStats row{&counter};
  UpdateTripStats(row, 160, 4, 22);
  fakes::MemoryGrid grid;
  FillStatsColumn(row, grid, 3);
  std::vector<std::string> column;
  for (int r = 1; r <= 7; ++r) column.push_back(grid.Cells(3, r));
  EXPECT_EQ(column, (std::vector<std::string>{Number("0", "800"), Number("4", "0"),
                                              Number("8", "0"), Number("17", "60"),
                                              Number("50", "0"), Number("10", "0"), "00:12:00"}));
}

TEST_P(UnderLocale, GaugeValueTextUsesIt) {
  EXPECT_EQ(gauge::ValueText(125, true, 10), Number("12", "5"));
  EXPECT_EQ(gauge::ValueText(12.45, true, 1), Number("12", "4"));  // its double lies below the half
  EXPECT_EQ(gauge::ValueText(2500.7, false, 1000), "2500") << "the integer text has none";
}

// What the needle's disc shows is the text the canvas is given.
TEST_P(UnderLocale, GaugeDrawsItsValueWithIt) {
  fakes::RecordingCanvas canvas;
  TRoundGauge g(200, 200, 100, 90, 160, 20, 10, &canvas, platform::Rgb(255, 255, 255),
                platform::Rgb(255, 0, 0), platform::Rgb(0, 0, 255));
  g.minValue = 80;
  g.divisor = 10;
  g.showDecimal = true;
  g.value = 138;  // the battery gauge: 13.8 V
  g.DrawDial();
  canvas.Clear();
  g.DrawNeedle();
  EXPECT_EQ(canvas.TextsOut(), (std::vector<std::string>{Number("13", "8")}));
}

// The settings file reads the same on every machine: a full stop when writing, either
// separator when reading.
TEST_P(UnderLocale, SettingsFileKeepsTheFullStop) {
  EXPECT_EQ(platform::FloatToIniText(160.5), "160.5");
  EXPECT_EQ(platform::ParseFloat("160.5"), 160.5);
  EXPECT_EQ(platform::ParseFloat("160,5"), 160.5);

  support::TempDir dir;
  const std::string path = dir / "nivra.ini";
  support::PutFile(path, "[Main]\ninj_vol=160,5\nliter_cost=22.5\n");
  Settings settings;
  LiveData data;
  LoadSettingsFile(path, settings, data);
  EXPECT_EQ(settings.injectorFlow, 160.5);
  EXPECT_EQ(settings.literCost, 22.5);
  data.tripCounter = {12.25, 1500.5, 0.75};
  SaveCounterSections(path, data);
  EXPECT_NE(support::GetFile(path).find("[Trip]\ninj=1500.5\ntrip=12.25\ntime=0.75\n"),
            std::string::npos)
      << support::GetFile(path);
}

INSTANTIATE_TEST_SUITE_P(Locales, UnderLocale,
                         testing::Values(LocaleCase{"Russian", "ru_RU.UTF-8", ","},
                                         LocaleCase{"CUtf8", "C.UTF-8", "."}),
                         [](const auto& info) { return std::string(info.param.name); });

// LC_NUMERIC alone decides: a Russian session that keeps the C locale's numbers shows full
// stops, and one that takes only Russian numbers shows commas.
TEST(DecimalSeparator, FollowsLcNumericAlone) {
  ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
  EXPECT_EQ(FloatToStrF(3.84, kDisplayPrecision, 3), "3.840");
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"), nullptr);
  EXPECT_EQ(FloatToStrF(3.84, kDisplayPrecision, 3), "3,840");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
