#include "config/settings.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "support/counting_progress.h"

namespace velmox {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  Settings Read(const std::string& ini_text) {
    fs_.WriteFile("VELMOX.INI", ini_text);
    test::CountingProgress progress;
    std::unique_ptr<ReadableFile> file = fs_.OpenForReading("VELMOX.INI");
    IniLookup ini{*file, progress};
    Settings settings;
    ReadSettings(ini, settings);
    lookups_ = progress.steps;
    return settings;
  }
  Settings ReadOption(const std::string& key, const std::string& value) {
    return Read("[Options]\r\n" + key + "=" + value + "\r\n");
  }

  MemoryFileSystem fs_;
  int lookups_ = 0;
};

TEST_F(SettingsTest, DefaultsWhenNothingIsSet) {
  Settings s = Read("[Config]\r\n");
  EXPECT_EQ(s.HubCount, 0);
  EXPECT_EQ(s.NumRuns, 15);
  EXPECT_EQ(s.MinMessages, 0);
  EXPECT_EQ(s.MaxTime, 60);
  EXPECT_EQ(s.FillChar, ' ');
  EXPECT_FALSE(s.CondenseLog);
  EXPECT_EQ(s.TitleFG, "BrightBlue");
  EXPECT_EQ(s.BarShadow, "Gray");
  EXPECT_EQ(s.ExportsBG, "Black");
  // 3 texts, 25 tokens, 5 options, 11 colours.
  EXPECT_EQ(lookups_, 44);
}

TEST_F(SettingsTest, HubTableSkipsGapsAndLooksUpTextAndColourOnlyForTokens) {
  Settings s = Read(
      "[Config]\r\n"
      "Hub5Text=ignored\r\n"
      "Hub2Token=ALPHA\r\nHub2Text=Alpha Net\r\n"
      "Hub7Token=BETA\r\nHub7Text=Beta Net\r\nHub7Color=\r\n"
      "Hub0Token=ZERO\r\nHub26Token=BIG\r\nHub08Token=LEADING\r\n");
  ASSERT_EQ(s.HubCount, 2);
  EXPECT_EQ(s.Hubs[0].HubToken, "ALPHA");
  EXPECT_EQ(s.Hubs[0].HubText, "Alpha Net");
  EXPECT_EQ(s.Hubs[0].HubColor, "BrightBlue");  // absent: the default
  EXPECT_EQ(s.Hubs[1].HubToken, "BETA");
  EXPECT_EQ(s.Hubs[1].HubColor, "");  // present and empty
  // 44 lookups plus two for each of the two hubs.
  EXPECT_EQ(lookups_, 48);
}

TEST_F(SettingsTest, AKeyLineIsALineThatBeginsWithTheKey) {
  Settings s = Read("[Config]\r\nHub1Tokens=ONE\r\nHub10Token=TEN\r\n");
  ASSERT_EQ(s.HubCount, 2);
  EXPECT_EQ(s.Hubs[0].HubToken, "ONE");
  EXPECT_EQ(s.Hubs[1].HubToken, "TEN");
}

TEST_F(SettingsTest, NumbersAreRoundedAndNumRunsIsLimitedTo100) {
  struct {
    const char* value;
    int num_runs;
  } cases[] = {{"150", 100}, {"100", 100}, {"99", 99}, {"2.5", 2}, {"3.5", 4}, {" 20 ", 20},
               {"2 0", 20},  {"abc", 0},   {"", 0},    {"-3", -3}, {"40000", 100}};
  for (auto c : cases) EXPECT_EQ(ReadOption("NumRuns", c.value).NumRuns, c.num_runs) << c.value;
  EXPECT_EQ(ReadOption("MaxTime", "").MaxTime, 0);
  EXPECT_EQ(ReadOption("MinMessages", "-5").MinMessages, -5);
}

TEST_F(SettingsTest, FillCharIsOneCharacter) {
  EXPECT_EQ(ReadOption("FillChar", "").FillChar, ' ');
  EXPECT_EQ(ReadOption("FillChar", ".:").FillChar, '.');
  EXPECT_EQ(ReadOption("FillChar", " x").FillChar, ' ');
}

TEST_F(SettingsTest, CondenseLogIsOnWhenTheValueHoldsAY) {
  for (const char* on : {"Yes", "yes", "Y", "Okay"}) EXPECT_TRUE(ReadOption("CondenseLog", on).CondenseLog) << on;
  for (const char* off : {"No", "On", "True", ""}) EXPECT_FALSE(ReadOption("CondenseLog", off).CondenseLog) << off;
}

TEST_F(SettingsTest, ColourNamesAreKeptAsWritten) {
  Settings s = Read("[Colors]\r\nTitleFG= Yellow\r\nBarBG=gray\r\n");
  EXPECT_EQ(s.TitleFG, " Yellow");
  EXPECT_EQ(s.BarBG, "gray");
}

TEST(FindHubTest, TrimsAndIgnoresTheCaseOfLettersOnly) {
  Settings s;
  s.HubCount = 3;
  s.Hubs[0].HubToken = "  ";
  s.Hubs[1].HubToken = " HUB1 ";
  s.Hubs[2].HubToken = "hub1";
  EXPECT_EQ(FindHub(s, "hub1 "), &s.Hubs[1]);  // the lower position wins
  EXPECT_EQ(FindHub(s, "HUB1"), &s.Hubs[1]);
  EXPECT_EQ(FindHub(s, "HUB2"), nullptr);
  EXPECT_EQ(FindHub(s, "   "), nullptr);  // a token of spaces matches no hub
  EXPECT_EQ(FindHub(s, "H\xC3" "B1"), nullptr);
}

}  // namespace
}  // namespace velmox
