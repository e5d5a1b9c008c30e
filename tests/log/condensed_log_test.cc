#include "log/condensed_log.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "text/number_value.h"
#include "text/text.h"

namespace velmox {
namespace {

TEST(CondensedLogTest, CountsFillFiveColumnsAndReadBackAsWritten) {
  struct {
    int count;
    const char* field;
  } cases[] = {{0, "    0"},     {12, "   12"},    {9999, " 9999"},  {10000, "10000"}, {32767, "32767"},
               {-5, "   -5"},    {-9999, "-9999"},  {-10000, "-9999"}, {-32768, "-9999"}};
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
  AppendCondensedLine(MailRun{.hub = "HUB1", .date = "12-24-26", .time = "10:05", .imported = 12, .exported = 0},
                      line);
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

TEST(CondensedLogTest, TheUsualLineIsWrittenAsAnyOther) {
  // WriteCondensedLine puts the usual fields whole and leaves the rest to
  // AppendCondensedLine: both give the same line for every field width and
  // count around the edges of the usual one.
  const char* hubs[] = {"", "H", "HUB1", "NORTHHU", "NORTHHUB", "NORTHHUBS", " \r", "\n\rHUB", "HUB\r"};
  const char* dates[] = {"12-24-26", "12-24-2", "12-24-266", "\r2-24-26", "12-2\n\r-26"};
  const char* times[] = {"10:05", "10:0", "10:055", "\r0:05", "10:0\r"};
  const int counts[] = {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, -1, -9999, 32767, -32768};
  for (const char* hub : hubs) {
    for (const char* date : dates) {
      for (const char* time : times) {
        for (int imported : counts) {
          for (int exported : {0, 7, 4321, -3}) {
            MailRun run{hub, date, time, static_cast<std::int16_t>(imported), static_cast<std::int16_t>(exported)};
            std::string expected;
            AppendCondensedLine(run, expected);
            char line[64];
            std::size_t n = WriteCondensedLine(run, line);
            ASSERT_EQ(std::string(line, n), expected) << hub << "|" << date << "|" << time << "|" << imported;
          }
        }
      }
    }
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

}  // namespace
}  // namespace velmox
