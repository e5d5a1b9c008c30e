#include "log/condensed_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/memory_file_system.h"
#include "text/number_value.h"
#include "text/text.h"

namespace velmox {
namespace {

TEST(CondensedLogTest, CountsFillFiveColumnsAndReadBackAsWritten) {
  struct {
    int count;
    const char* field;
  } cases[] = {{0, "    0"},  {12, "   12"},    {9999, " 9999"},   {10000, "10000"}, {32767, "32767"},
               {-5, "   -5"}, {-9999, "-9999"}, {-10000, "-9999"}, {-32768, "-9999"}};
  for (auto c : cases) {
    std::string line;
    AppendCondensedLine(MailRun{"HUB1", "12-24-26", "10:05", static_cast<std::int16_t>(c.count), 0}, line);
    std::string field = line.substr(26, 5);
    EXPECT_EQ(field, c.field) << c.count;
    EXPECT_EQ(NumberValue16(field), c.count < -9999 ? -9999 : c.count);
  }
}

TEST(CondensedLogTest, LineLayout) {
  std::string line;
  AppendCondensedLine(MailRun{.hub = "HUB1", .date = "12-24-26", .time = "10:05", .imported = 12, .exported = 0}, line);
  EXPECT_EQ(line, "> 12-24-26 10:05 HUB1        12     0");
  EXPECT_EQ(line.size(), 37u);

  std::string full;
  AppendCondensedLine(
      MailRun{.hub = " 8CHARHB", .date = "12-24-26", .time = "10:05", .imported = 10000, .exported = -7}, full);
  EXPECT_EQ(full, "> 12-24-26 10:05  8CHARHB 10000    -7");
  EXPECT_EQ(Columns(full, 18, 25), " 8CHARHB");
}

TEST(CondensedLogTest, ATextCrThatWouldEndTheLineIsWrittenAsASpace) {
  // In the log "\n\r" is text; a field may begin with that CR.
  std::string line;
  AppendCondensedLine(MailRun{.hub = "HUB1", .date = "12-2\n\r-26", .time = "\r0:05", .imported = 1, .exported = 2},
                      line);
  EXPECT_EQ(line, "> 12-2\n\r-26  0:05 HUB1         1     2");
}

// The line written as plainly as the format reads: the pieces one after
// another, the hub filled out to 8, each count's decimal text after a space
// or its minus sign filled out to 5 (five digits without the space; below
// -9999 as -9999), and a CR that follows no LF as a space.
std::string PlainCondensedLine(const MailRun& run) {
  auto count = [](int value) {
    value = std::max(value, -9999);
    std::string text = (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value);
    if (text.size() > 5) text.erase(0, 1);
    return std::string(5 - std::min<std::size_t>(text.size(), 5), ' ') + text;
  };
  std::string hub(run.hub);
  if (hub.size() < 8) hub.resize(8, ' ');
  std::string line = "> " + std::string(run.date) + " " + std::string(run.time) + " " + hub + " " +
                     count(run.imported) + " " + count(run.exported);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\r' && (i == 0 || line[i - 1] != '\n')) line[i] = ' ';
  }
  return line;
}

TEST(CondensedLogTest, EveryFieldWidthIsWrittenAsTheFormatReads) {
  // The usual widths put whole and every other one piece by piece: the same
  // line for every field width and count around the edges of the usual ones.
  const char* hubs[] = {"", "H", "HUB1", "NORTHHU", "NORTHHUB", "NORTHHUBS", " \r", "\n\rHUB", "HUB\r"};
  const char* dates[] = {"12-24-26", "12-24-2", "12-24-266", "\r2-24-26", "12-2\n\r-26", ""};
  const char* times[] = {"10:05", "10:0", "10:055", "\r0:05", "10:0\r", "\n\r:05"};
  const int counts[] = {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 32767, -1, -10, -999, -1000, -9999, -10000, -32768};
  for (const char* hub : hubs) {
    for (const char* date : dates) {
      for (const char* time : times) {
        for (int imported : counts) {
          for (int exported : {0, 7, 4321, -3, 10001}) {
            MailRun run{hub, date, time, static_cast<std::int16_t>(imported), static_cast<std::int16_t>(exported)};
            std::string expected = PlainCondensedLine(run);
            ASSERT_EQ(CondensedLineLength(run), expected.size()) << hub << "|" << date << "|" << time;
            char line[64];
            std::size_t n = WriteCondensedLine(run, line);
            ASSERT_EQ(std::string(line, n), expected) << hub << "|" << date << "|" << time << "|" << imported;
            std::string appended = "before";
            AppendCondensedLine(run, appended);
            ASSERT_EQ(appended, "before" + expected);
          }
        }
      }
    }
  }
}

TEST(CondensedLogTest, ALineReadsBackAsTheRunItWasWrittenFrom) {
  const MailRun runs[] = {
      {"HUB1", "12-24-26", "10:05", 12, 0},
      {"NORTHHUB", "01-02-27", "23:59", 9999, 10000},
      {" 8CHAR", "12-24-26", "00:00", -5, -9999},
      {"H", "12-24-26", "10:05", 32767, 1},
  };
  for (const MailRun& run : runs) {
    std::string line;
    AppendCondensedLine(run, line);
    MailRun back = ReadCondensedLine(line);
    std::string hub(run.hub);
    hub.resize(8, ' ');
    EXPECT_EQ(back.hub, hub);
    EXPECT_EQ(back.date, run.date);
    EXPECT_EQ(back.time, run.time);
    EXPECT_EQ(back.imported, run.imported);
    EXPECT_EQ(back.exported, run.exported);
  }
}

TEST(CondensedLogTest, ALineIsReadAtItsColumnsWhateverItsShape) {
  struct {
    const char* line;
    const char* hub;
    const char* date;
    const char* time;
    int imported, exported;
  } cases[] = {
      {">", "", "", "", 0, 0},
      {"> 12-20-26", "", "12-20-26", "", 0, 0},
      {"> 12-20-26 08:0", "", "12-20-26", "08:0", 0, 0},
      {"> 12-20-26 08:00 HUB", "HUB", "12-20-26", "08:00", 0, 0},
      {"> 12-20-26 08:00 HUB1     00012 1 2 3", "HUB1    ", "12-20-26", "08:00", 12, 123},
      {">  12-20-26 08:00 HUB3      1E3  9999999", " HUB3   ", " 12-20-2", " 08:0", 1000, 9999},
      {"> 12-20-26 08:00 HUB1      2.5   3.5 and more", "HUB1    ", "12-20-26", "08:00", 2, 4},
  };
  for (const auto& c : cases) {
    MailRun run = ReadCondensedLine(c.line);
    EXPECT_EQ(run.hub, c.hub) << c.line;
    EXPECT_EQ(run.date, c.date) << c.line;
    EXPECT_EQ(run.time, c.time) << c.line;
    EXPECT_EQ(run.imported, c.imported) << c.line;
    EXPECT_EQ(run.exported, c.exported) << c.line;
  }
}

TEST(CondensedLogTest, WriterPutsTheHeaderFirstAndEndsLinesWithCrLf) {
  MemoryFileSystem fs;
  auto file = fs.CreateNew("VELMOX.TMP", 0644);
  CondensedLogWriter writer(*file);
  writer.WriteHeader("1.00");
  writer.WriteRun(MailRun{.hub = "HUB1", .date = "12-24-26", .time = "10:05", .imported = 3, .exported = 4});
  writer.Close();
  EXPECT_EQ(*fs.ReadFile("VELMOX.TMP"),
            "; Velmox 1.00 Condensed Sorvik Log File\r\n"
            ";\r\n"
            ";   Date    Time    Hub    Imp   Exp\r\n"
            "; -------- ----- -------- ----- -----\r\n"
            "> 12-24-26 10:05 HUB1         3     4\r\n");
}

TEST(CondensedLogTest, ACondensedLogThatIsNotKeptGetsNothingButCountsItsRuns) {
  MemoryFileSystem fs;
  auto file = fs.CreateNew("VELMOX.TMP", 0644);
  CondensedLogWriter writer(*file, CondensedLogWriter::Use::kNotKept);
  writer.WriteHeader("1.00");
  const CondensedLogWriter::Mark start = writer.Here();
  for (int i = 0; i < 5000; ++i) writer.WriteRun(MailRun{.hub = "HUB1", .date = "12-24-26", .time = "10:05"});
  EXPECT_EQ(writer.runs(), 5000u);
  writer.DiscardFrom(start);
  EXPECT_EQ(writer.runs(), 0u);
  writer.WriteRun(MailRun{.hub = "HUB2", .date = "12-24-26", .time = "10:06"});
  writer.Close();
  EXPECT_EQ(writer.runs(), 1u);
  EXPECT_EQ(*fs.ReadFile("VELMOX.TMP"), "");
}

}  // namespace
}  // namespace velmox
