#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "support/counting_progress.h"
#include "support/memory_file_system.h"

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
  } cases[] = {{"150", 100}, {"100", 100}, {"99", 99}, {"2.5", 2}, {"3.5", 4},    {" 20 ", 20},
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

// The record starts as the table's defaults make it, and an INI file
// without the keys gives the same; so each default is written once.
TEST_F(SettingsTest, TheKeyTableHoldsTheDefaults) {
  const Settings fresh;
  Settings from_table;
  HubEntry hub;
  for (const IniKey& key : kIniKeys) key.Store(std::string(key.default_value), from_table, hub);
  Settings read = Read("[Config]\r\nHub1Token=ONE\r\n");
  for (const IniKey& key : kIniKeys) {
    std::visit(
        [&](auto field) {
          if constexpr (std::is_same_v<decltype(field), std::string HubEntry::*>) {
            if (field != &HubEntry::HubToken) {
              EXPECT_EQ(read.Hubs[0].*field, hub.*field) << key.name;
            }
          } else {
            EXPECT_EQ(from_table.*field, fresh.*field) << key.name;
            if (!key.read_first) {
              EXPECT_EQ(read.*field, fresh.*field) << key.name;
            }
          }
        },
        key.field);
  }
  EXPECT_EQ(read.Hubs[0].HubColor, "BrightBlue");
}

// Every lookup is told, in order, with the text as the file holds it.
TEST_F(SettingsTest, EachLookupIsToldWithItsTextAsRead) {
  fs_.WriteFile("VELMOX.INI", "[Config]\r\nHub2Token=ALPHA\r\nHub2Text=Alpha Net\r\n[Options]\r\nNumRuns=150\r\n");
  test::CountingProgress progress;
  std::unique_ptr<ReadableFile> file = fs_.OpenForReading("VELMOX.INI");
  Settings settings;
  std::vector<std::string> told;
  ReadSettings(IniLookup{*file, progress}, settings,
               [&](const IniValue& v) { told.push_back(v.key.KeyFor(v.hub) + "=" + v.text); });
  ASSERT_EQ(told.size(), 46u);
  EXPECT_EQ(static_cast<int>(told.size()), progress.steps);
  EXPECT_EQ(std::vector<std::string>(told.begin(), told.begin() + 7),
            (std::vector<std::string>{"TitleText=", "FirstLine=", "LastLine=", "Hub1Token=", "Hub2Token=ALPHA",
                                      "Hub2Text=Alpha Net", "Hub2Color=BrightBlue"}));
  EXPECT_EQ(told[7], "Hub3Token=");
  EXPECT_EQ(told[30], "NumRuns=150");
  EXPECT_EQ(settings.NumRuns, 100);
  EXPECT_EQ(told[34], "CondenseLog=No");
  EXPECT_EQ(told.back(), "ExportsBG=Black");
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
  EXPECT_EQ(FindHub(s,
                    "H\xC3"
                    "B1"),
            nullptr);
}

}  // namespace
}  // namespace velmox
