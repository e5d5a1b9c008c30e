#include "bulletin/bulletin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/counting_progress.h"
#include "support/faulty_file_system.h"
#include "support/loop_bound.h"
#include "support/memory_file_system.h"

namespace velmox {
namespace {

// Removes the @X codes, leaving what a caller sees.
std::string Visible(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "@X" && i + 4 <= text.size()) {
      i += 3;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

class BulletinTest : public ::testing::Test {
 protected:
  BulletinTest() {
    settings_.HubCount = 2;
    settings_.Hubs[0] = {"HUB1", " Alpha Net ", " Yellow "};
    settings_.Hubs[1] = {"HUB2", "", "Green"};
    settings_.NumRuns = 3;
  }
  void AddRun(const std::string& hub, const std::string& date, const std::string& time, int imported, int exported) {
    if (table_.empty()) table_ = SetUpRunTable(settings_.NumRuns);
    std::move_backward(table_.begin(), table_.end() - 1, table_.end());
    RunEntry e;
    std::copy(hub.begin(), hub.end(), e.Hub.begin());
    std::copy(date.begin(), date.end(), e.Date.begin());
    std::copy(time.begin(), time.end(), e.Time.begin());
    e.Imported = static_cast<std::int16_t>(imported);
    e.Exported = static_cast<std::int16_t>(exported);
    table_[0] = e;
  }
  std::string Format() {
    if (table_.empty()) table_ = SetUpRunTable(settings_.NumRuns);
    AttributeStrings a;
    BuildColumnAttributes(settings_, a);
    BuildBarAttributes(settings_, a);
    return FormatBulletin(settings_, a, table_, "1.00", progress_);
  }
  std::string TitleBar(const std::string& title) {
    settings_.TitleText = title;
    return Visible(Lines(Format())[0]);
  }

  test::CountingProgress progress_;
  Settings settings_;
  RunTable table_;
};

// The line above (cells in the shadow colour, upper half blocks) or below the rows.
std::string BarLine(const std::string& cell, char block) {
  const std::string sep = "@X7F\xDD@X78\xDE";
  std::string line = "@X0F ";
  for (std::size_t width : {33, 10, 7, 8, 8}) line += sep + cell + std::string(width, block);
  return line + sep + "@X08";
}

TEST_F(BulletinTest, EmptyTableWholeFile) {
  settings_.TitleText = "Mail";
  std::string expected =
      "@X09 " + std::string(35, '\xC4') + " Mail " + std::string(37, '\xC4') + "\r\n" +  //
      "@X0F " + std::string(78, '\xDC') + "@X08\r\n" +                                   //
      "@X0F @X7F\xDD@X70  Mail Network                         Date       Time   Imported  Exported @X78\xDE"
      "@X08\r\n" +
      BarLine("@X08", '\xDF') + "\r\n" +                //
      BarLine("@X0F", '\xDC') + "\r\n" +                //
      "@X08 " + std::string(78, '\xDF') + "@X08\r\n" +  //
      "@X08 " + std::string(31, '\xB0') + " Velmox 1.00 \xB0\xB0\xB0 " + std::string(30, '\xB0') + "@X07";
  EXPECT_EQ(Format(), expected);
  EXPECT_EQ(progress_.steps, 1);  // the empty first position was visited
}

TEST_F(BulletinTest, TitlePlacement) {
  auto bar = [](std::size_t first, std::size_t last, const std::string& framed) {
    std::string b = " " + std::string(78, '\xC4');
    return b.replace(first - 1, last - first + 1, framed);
  };
  EXPECT_EQ(TitleBar(""), bar(39, 40, "  "));
  EXPECT_EQ(TitleBar("X"), bar(39, 41, " X "));
  EXPECT_EQ(TitleBar("0123456789"), bar(34, 45, " 0123456789 "));
  std::string t76(76, 't');
  EXPECT_EQ(TitleBar(t76), bar(1, 78, " " + t76 + " "));
  std::string t77(77, 'u');
  EXPECT_EQ(TitleBar(t77), " " + t77 + " ");
  EXPECT_EQ(TitleBar(t77 + "vwxyz"), " " + t77 + " ");  // cut to 77
  for (const std::string& title : {std::string(), t76, t77 + "more"}) EXPECT_EQ(TitleBar(title).size(), 79u);
}

TEST_F(BulletinTest, RunRowsShowTheHubsNameColourAndCounts) {
  AddRun("HUB1", "12-24-26", "10:05", 12, 3);
  AddRun("hub2 ", "12-24-26", "11:00", -7, 1000);
  AddRun("GONE", "12-24-26", "12:00", 32767, -1000);
  std::vector<std::string> lines = Lines(Format());
  ASSERT_EQ(lines.size(), 10u);
  // Newest first; an unknown hub shows "?" in the colours of the line before.
  EXPECT_EQ(lines[4].substr(0, 21), "@X0F @X7F\xDD@X78\xDE@X08 ?");
  EXPECT_EQ(Visible(lines[4]), " \xDD\xDE ?" + std::string(31, ' ') +
                                   "\xDD\xDE 12-24-26 \xDD\xDE 12:00 \xDD\xDE  2767  \xDD\xDE  1000  \xDD\xDE");
  EXPECT_NE(lines[5].find("@X02 " + std::string(32, ' ') + "@X7F"), std::string::npos);  // empty HubText
  EXPECT_NE(lines[5].find("@X02    -7  "), std::string::npos);
  EXPECT_NE(lines[6].find("@X0E Alpha Net" + std::string(23, ' ') + "@X7F"), std::string::npos);
  EXPECT_NE(lines[6].find("@X0E     3  "), std::string::npos);
  for (int row : {4, 5, 6}) {
    EXPECT_EQ(Visible(lines[row]).size(), 79u);
    EXPECT_EQ(lines[row].size(), 155u);
  }
  EXPECT_EQ(progress_.steps, 3);  // a full table: one step per row
}

TEST_F(BulletinTest, NameCellFillAndWidth) {
  settings_.FillChar = '.';
  settings_.Hubs[0].HubText = "8charsxx";
  AddRun("HUB1", "12-24-26", "10:05", 1, 1);
  EXPECT_NE(Format().find("@X0E 8charsxx" + std::string(24, '.') + "@X7F"), std::string::npos);
  settings_.Hubs[0].HubText = std::string(40, 'N');
  EXPECT_NE(Format().find("@X0E " + std::string(32, 'N') + "@X7F"), std::string::npos);
}

TEST_F(BulletinTest, AnEmptyDateMakesTheRowNarrower) {
  AddRun("HUB1", "", "10:05", 1, 1);
  EXPECT_EQ(Visible(Lines(Format())[4]).size(), 71u);
}

TEST_F(BulletinTest, FirstAndLastLines) {
  settings_.FirstLine = "@X0C\x0C";
  settings_.LastLine = "Bye";
  std::string text = Format();
  EXPECT_EQ(text.substr(0, 10), "@X0C\x0C@X09 ");
  EXPECT_EQ(text.substr(text.size() - 7), "@X07Bye");
}

TEST_F(BulletinTest, NoPlacesNoRowsAndNoProgressStep) {
  settings_.NumRuns = 0;
  EXPECT_EQ(Lines(Format()).size(), 7u);
  EXPECT_EQ(progress_.steps, 0);
}

TEST(FormatCountTest, FourColumns) {
  struct {
    int count;
    const char* text;
  } cases[] = {{0, "   0"},  {45, "  45"},   {999, " 999"},   {1000, "1000"},   {32767, "2767"},
               {-7, "  -7"}, {-999, "-999"}, {-1000, "1000"}, {-32768, "2768"}, {10000, "0000"}};
  for (auto c : cases) EXPECT_EQ(FormatCount(static_cast<std::int16_t>(c.count)), c.text) << c.count;
}

TEST(WriteBulletinTest, AFailedWriteLeavesTheOldBulletinAndNoTemporaryFile) {
  test::LoopBound bound("the bulletin is written before operation n", 1000);
  for (int n = 1; bound.Another(); ++n) {
    MemoryFileSystem disk;
    disk.WriteFile("bulletin.ans", "old bulletin");
    test::FaultyFileSystem fs(disk);
    fs.FailOperation(n);
    NoProgress progress;
    Settings settings;
    settings.OutputFile = "bulletin.ans";
    AttributeStrings a;
    BuildColumnAttributes(settings, a);
    BuildBarAttributes(settings, a);
    RunTable table = SetUpRunTable(settings.NumRuns);
    bool failed = false;
    try {
      FileRecord bulletin = RecordFile(fs, "bulletin.ans", "bulletin.ans");
      WriteBulletin(fs, settings, a, table, "1.00", progress, bulletin, RecordBeside(fs, bulletin, kTemporarySuffix));
    } catch (const FileError&) {
      failed = true;
    }
    std::string now = *disk.ReadFile("bulletin.ans");
    EXPECT_EQ(disk.FileNames(), std::set<std::string>{"bulletin.ans"}) << n;
    if (!failed) {
      // A failed look at a name reads as no file there: the writing goes on.
      EXPECT_EQ(now, FormatBulletin(settings, a, table, "1.00", progress)) << n;
      if (fs.operations() < n) break;  // it ended before operation n
      continue;
    }
    EXPECT_TRUE(now == "old bulletin" || now.substr(0, 4) == "@X09") << n;
  }
}

}  // namespace
}  // namespace velmox
