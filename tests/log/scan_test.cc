/*
 * Checks how ScanLog turns log lines into mail runs, using fixed examples and comparison with
 * PlainScan, a second reading of the same rules. A TextReader cuts the log into lines; ScanLog
 * classifies them, follows the open run and reports finished runs to a sink, which here is a
 * RunList or a RunEvents. The table in Cases gives known answers to both scans, while TrickyLogs
 * has none and relies on the two agreeing call for call. Other tests go through single steps: the
 * search for Exporting, the count field and the time of a header.
 */
#include "log/scan.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "log/plain_scan.h"
#include "support/counting_progress.h"
#include "support/log_lines.h"
#include "support/log_runs.h"
#include "support/memory_file_system.h"
#include "support/run_events.h"
#include "text/number_value.h"
#include "text/text.h"

namespace velmox {
namespace {

using test::Detail;
using test::Header;
using test::Log;

struct ScanOutcome {
  // A run is written as hub|date|time|imported|exported, so HUB1|12-24-26|10:00|12|3 has 12
  // messages imported and 3 exported.
  std::vector<std::string> runs;
  int steps;
};

ScanOutcome Scan(const std::string& log, std::int16_t max_time = 60) {
  MemoryFileSystem fs;
  fs.WriteFile("log", log);
  auto file = fs.OpenForReading("log");
  TextReader reader(*file, LogReading());
  test::CountingProgress progress;
  test::RunList runs;
  ScanLog(reader, max_time, runs, progress);
  return {runs.list, progress.steps};
}

const std::string D = "12-24-26";

// A log given as lines and the runs expected from it, in the order the scan reports them. That is
// the order in which they finish, so a condensed line inside an open run comes before that run.
struct Case {
  const char* name;
  std::int16_t max_time;
  std::vector<std::string> lines;
  std::vector<std::string> runs;
};

// Two entries are worth tracing. With MaxTime 60, the headers at 10:30 and 10:59 lie 30 and 59
// minutes after 10:00 and join its run for 1 + 2 + 4 = 7, while 11:00 is 60 minutes away and opens
// the next. In the entry on fractions, " 1 2" reads as 12, then 12 + 2.5 = 14.5 becomes 14 and 14
// + 2.5 = 16.5 becomes 16, since halves go to the even number.
const std::vector<Case>& Cases() {
  // A header has at most 50 characters and its hub starts at column 43; a longer line is a detail
  // line with its count in columns 65 to 68. Distances are taken from the run's first header, so
  // 11:10 does not join a run of 10:00 although a header of 10:40 did.
  static const std::vector<Case> cases = {
      {"headers less than MaxTime after the start join the run",
       60,
       {Header(D, "10:00", "HUB1"), Detail("1"), Header(D, "10:30", "HUB1"), Detail("2"), Header(D, "10:59", "HUB1"),
        Detail("4"), Header(D, "11:00", "HUB1"), Detail("8")},
       {"HUB1|12-24-26|10:00|7|0", "HUB1|12-24-26|11:00|8|0"}},
      {"the distance is measured from the run's start",
       60,
       {Header(D, "10:00", "HUB1"), Header(D, "10:40", "HUB1"), Header(D, "11:10", "HUB1")},
       {"HUB1|12-24-26|10:00|0|0", "HUB1|12-24-26|11:10|0|0"}},
      {"the next date opens a new run",
       60,
       {Header(D, "23:59", "HUB1"), Header("12-25-26", "00:01", "HUB1")},
       {"HUB1|12-24-26|23:59|0|0", "HUB1|12-25-26|00:01|0|0"}},
      {"a time before the start continues the run",
       60,
       {Header(D, "10:00", "HUB1"), Detail("3"), Header(D, "09:00", "HUB1"), Detail("4")},
       {"HUB1|12-24-26|10:00|7|0"}},
      {"MaxTime 0 parts headers of the same minute",
       0,
       {Header(D, "10:00", "HUB1"), Header(D, "10:00", "HUB1")},
       {"HUB1|12-24-26|10:00|0|0", "HUB1|12-24-26|10:00|0|0"}},
      {"the scan compares hubs exactly",
       60,
       {Header(D, "10:00", "HUB1"), Header(D, "10:01", "hub1"), Header(D, "10:02", "HUB1 ")},
       {"HUB1|12-24-26|10:00|0|0", "hub1|12-24-26|10:01|0|0", "HUB1 |12-24-26|10:02|0|0"}},
      {"import and export phases within one run",
       60,
       {Header(D, "10:00", "HUB1"), Detail("5"), Detail("7"), Header(D, "10:01", "HUB1", true), Detail("3")},
       {"HUB1|12-24-26|10:00|12|3"}},
      {"two export headers in a row",
       60,
       {Header(D, "10:00", "HUB1", true), Detail("2"), Header(D, "10:01", "HUB1", true), Detail("3")},
       {"HUB1|12-24-26|10:00|0|5"}},
      {"Exporting counts only in that case",
       60,
       {Header(D, "10:00", "HUB1"), Detail("2"),
        [] {
          std::string lower = Header(D, "10:01", "HUB1");
          // Both words have nine letters, so the swap at offset 15 leaves the hub at column 43 and
          // the case of the first letter is the difference under test. The line then counts as an
          // import header, which is why 2 + 3 = 5 come out as imported.
          return lower.replace(15, 9, "exporting");
        }(),
        Detail("3")},
       {"HUB1|12-24-26|10:00|5|0"}},
      {"50 characters make a header, 51 a detail line",
       60,
       {Header(D, "10:00", "HUB1"), Header(D, "10:01", "HUB2") + std::string(4, ' '),
        Header(D, "10:02", "HUB3") + std::string(5, ' ')},
       {"HUB1|12-24-26|10:00|0|0", "HUB2    |12-24-26|10:01|0|0"}},
      {"counts: short lines add 0, blanks inside are skipped, fractions round at the sum",
       60,
       {Header(D, "10:00", "HUB1"), std::string(60, 'x'), std::string(64, 'x') + " 1 2", std::string(64, 'x') + " 2.5",
        std::string(64, 'x') + " 2.5", std::string(64, 'x') + "abcd"},
       {"HUB1|12-24-26|10:00|16|0"}},
      {"an empty line closes the run; detail lines after it are lost",
       60,
       {Header(D, "10:00", "HUB1"), Detail("4"), "", Detail("9"), Header(D, "10:05", "HUB1"), Detail("1")},
       {"HUB1|12-24-26|10:00|4|0", "HUB1|12-24-26|10:05|1|0"}},
      {"detail lines before the first header are lost",
       60,
       {Detail("9"), Header(D, "10:00", "HUB1"), Detail("1")},
       {"HUB1|12-24-26|10:00|1|0"}},
      {"condensed lines are finished runs, in log order",
       60,
       {"; comment", "> 12-20-26 08:00 HUB1        5     2", "> 12-21-26 09:30 HUB2       12     0 extra"},
       {"HUB1    |12-20-26|08:00|5|2", "HUB2    |12-21-26|09:30|12|0"}},
      {"a condensed line inside a run does not touch its counts",
       60,
       {Header(D, "10:00", "HUB1"), Detail("4"), "> 12-20-26 08:00 HUB2      100   200", Detail("1")},
       {"HUB2    |12-20-26|08:00|100|200", "HUB1|12-24-26|10:00|5|0"}},
      {"counts stop at 32767",
       60,
       {Header(D, "10:00", "HUB1"), Detail("9999"), Detail("9999"), Detail("9999"), Detail("9999"), Detail("1E99")},
       {"HUB1|12-24-26|10:00|32767|0"}},
      {"a header with fewer than 43 characters has an empty hub",
       60,
       {Header(D, "10:00", "HUB1"), Detail("1"), D + " 10:01 Importing", Detail("5")},
       {"HUB1|12-24-26|10:00|1|0"}},
  };
  return cases;
}

TEST(ScanLogTest, RecognisesMailRuns) {
  for (const Case& c : Cases()) EXPECT_EQ(Scan(Log(c.lines), c.max_time).runs, c.runs) << c.name;
}

// PlainScan serves as the yardstick further down, so it has to pass the known answers itself.
TEST(PlainScanTest, RecognisesMailRuns) {
  for (const Case& c : Cases()) {
    test::RunList runs;
    PlainScan(Log(c.lines), c.max_time, runs);
    EXPECT_EQ(runs.list, c.runs) << c.name;
  }
}

// Every call the scan makes of its sink, reading the log in blocks of
// `block` bytes.
std::vector<std::string> ScanEvents(const std::string& log, std::int16_t max_time, std::size_t block) {
  MemoryFileSystem fs;
  fs.WriteFile("log", log);
  auto file = fs.OpenForReading("log");
  TextReaderOptions options = LogReading();
  // Small blocks make lines straddle block ends, and the calls made to the sink must not depend on
  // that.
  options.block_size = block;
  TextReader reader(*file, options);
  NoProgress progress;
  test::RunEvents events;
  ScanLog(reader, max_time, events, progress);
  return events.events;
}

// The length is passed along because a NUL would end a plain C string: Bytes("\r\0\n", 3) keeps
// all three bytes.
std::string Bytes(const char* s, std::size_t n) { return std::string(s, n); }

struct TrickyLog {
  const char* name;
  std::string bytes;
};

// Logs where a fast path could part from the rules: text CRs, NULs, 0x1A,
// condensed lines in a run, short lines, odd counts and times.
const std::vector<TrickyLog>& TrickyLogs() {
  // Some of the rules behind these logs: a CR ends a line, but a CR right after an LF is text,
  // NULs are dropped, and 0x1A ends the log. The order of the bytes decides, as in LF, NUL, CR,
  // where the CR does end the line. A literal is broken off after \x1A when a 9 follows, because
  // the hex escape would otherwise take in the 9 as a digit.
  static const std::vector<TrickyLog> logs = [] {
    const std::string h1 = Header(D, "10:00", "HUB1"), h1x = Header(D, "10:20", "HUB1", true);
    // Puts a four-character field into columns 65 to 68, with text following that must not be
    // counted.
    auto count = [](const std::string& field) { return std::string(64, '.') + field + " msgs"; };
    return std::vector<TrickyLog>{
        {"a text CR after an LF in a header's hub and in a detail line",
         Log({Header(D, "10:00", "HU\n\rB"), Detail("3"), h1, "  \n\r" + Detail("5"), Detail("\n\r7")})},
        {"a text CR after an LF ends no line, the CR after that one does",
         h1 + "\r\n" + std::string(62, 'x') + "\n\r\r 12\r\n" + Detail("4") + "\r\n"},
        {"a line of LF CR pairs", h1 + "\r\n" + std::string(40, '\n') + "\r\n\r\r" + Detail("2") + "\r\n"},
        {"NULs between CR and LF: the next line starts with a text LF",
         h1 + Bytes("\r\0\n", 3) + Detail("6") + "\r\n" + Detail("1") + Bytes("\r\0\0\n\r", 5) + h1x + "\r\n"},
        {"NULs between LF and CR: the CR ends the line",
         h1 + "\r\n" + std::string(64, '.') + Bytes("  \n\0\r 9\r\n", 9) + Detail("2") + "\r\n"},
        {"NULs inside fields and counts are dropped",
         Log({Header(D, "10:00", "HU") + std::string(1, '\0') + "B1", h1,
              Bytes("  Tossed", 8) + std::string(56, ' ') + Bytes(" \0 \0 4", 6) + "2", h1x})},
        {"a stretch of NULs, then a header", h1 + "\r\n" + std::string(300, '\0') + h1x + "\r\n" + Detail("3")},
        {"only NULs after the last line end make an empty header", Log({h1, Detail("8")}) + std::string(70, '\0')},
        {"0x1A in the middle of a detail line",
         Log({h1, Detail("2")}) + std::string(64, '.') + "  \x1A" + "9\r\n" + Log({h1x, Detail("5")})},
        {"0x1A right after a CR", h1 + "\r\x1A\n" + Detail("5")},
        {"condensed lines while a run is open",
         Log({h1, Detail("4"), "> 12-20-26 08:00 HUB2      100   200", Detail("1"), h1x, Detail("2"),
              "> 12-20-26 08:30 HUB1        0007  -3 and more", ">", "> 12-20-26", "> 12-20-26 08:00 HUB3  ",
              ">  12-20-26 08:00 HUB3      1E3  9999999", Detail("6"), h1, Detail("1")})},
        {"condensed lines of blank hubs and odd counts",
         Log({"> 12-20-26 08:00              5     2", "> 12-20-26 08:00 HUB1     -32768 99999",
              "> 12-20-26 08:00 HUB1      &H10   2.5", "> 12-20-26 08:00 HUB1        3.5  -2.5"})},
        {"short lines: empty ones, and headers cut inside each field",
         Log({h1, Detail("1"), "", Detail("2"), "1", "12-24-2", "12-24-26", "12-24-26 1", "12-24-26 10:0",
              "12-24-26 10:00", D + " 10:00 " + std::string(27, ' '), D + " 10:00 " + std::string(28, ' ') + "H",
              D + " 10:00 Exporting" + std::string(19, ' ') + "HUB1", Detail("3"), "Exporting", Detail("4"), h1})},
        {"lines of 50, 51 and 64 to 69 characters",
         Log({h1, std::string(50, '7'), std::string(51, '7'), std::string(64, '7'), std::string(65, '7'),
              std::string(66, '7'), std::string(67, '7'), std::string(68, '7'), std::string(69, '7'),
              std::string(49, ' ') + "Exporting"})},
        {"counts with spaces, signs, fractions and exponents", Log({h1,
                                                                    count(" 1 2"),
                                                                    count("-  5"),
                                                                    count("+  7"),
                                                                    count(" - 3"),
                                                                    count(" 1E3"),
                                                                    count("  1E"),
                                                                    count(" 2D1"),
                                                                    count("  .5"),
                                                                    count("   ."),
                                                                    count(" 2.5"),
                                                                    count(" 3.5"),
                                                                    count("&H10"),
                                                                    count("-&H5"),
                                                                    count("1e 2"),
                                                                    count("12ab"),
                                                                    count("    "),
                                                                    count("0009"),
                                                                    count("  -0"),
                                                                    h1x,
                                                                    count("   9"),
                                                                    count("  -9"),
                                                                    count("9999"),
                                                                    count("E9  ")})},
        {"counts that pass 32767 and -32768 and come back",
         Log({h1, Detail("9999"), Detail("9999"), Detail("9999"), Detail("9999"), Detail("9999"), count("-9E9"),
              Detail("1"), count("-9E9"), count("-9E9"), Detail("9999"), Detail("7"), h1x, count("9E99"), count("-1E9"),
              Detail("12")})},
        {"times of every kind", Log({Header(D, "10:00", "HUB1"), Header(D, "10:59", "HUB1"), Header(D, "11:00", "HUB1"),
                                     Header(D, "ab:cd", "HUB1"), Header(D, "99:99", "HUB1"), Header(D, "1:5  ", "HUB1"),
                                     Header(D, " 9:05", "HUB1"), Header(D, "09:5 ", "HUB1"), Header(D, "-9:00", "HUB1"),
                                     Header(D, "9E9:1", "HUB1"), Header(D, "00-00", "HUB1"), Header(D, "/0:0:", "HUB1"),
                                     Header(D, "10:00", "HUB1")})},
        {"midnight, a date apart and on the same date",
         Log({Header(D, "23:59", "HUB1"), Detail("1"), Header("12-25-26", "00:00", "HUB1"), Detail("2"),
              Header("12-25-26", "23:59", "HUB1"), Header("12-25-26", "00:00", "HUB1"), Detail("3"),
              Header("12-25-26", "00:01", "HUB2"), Header("12-25-26", "00:00", "HUB2")})},
        {"hubs alike but for case and blanks, and a blank hub at the end",
         Log({Header(D, "10:00", "HUB1"), Header(D, "10:01", "hub1"), Header(D, "10:02", "HUB1 "),
              Header(D, "10:03", " HUB1"), Header(D, "10:04", "HUB1"), Detail("5"), Header(D, "10:05", "   ")})},
        {"LF line ends only: one line", Header(D, "10:00", "HUB1") + "\n" + Detail("3") + "\n" + h1x + "\n"},
        {"the last line has no line end", Log({h1, Detail("1")}) + Detail("2")},
        {"an empty log", ""},
    };
  }();
  return logs;
}

// The scan finds what the plain reading of the rules finds, call for call:
// for every tricky log, every MaxTime around its edges and every block size
// around the line lengths (lines across blocks go the general way).
TEST(ScanLogTest, FindsWhatThePlainReadingOfTheRulesFinds) {
  for (const TrickyLog& log : TrickyLogs()) {
    // 59, 60 and 61 surround the one-hour distances in the logs: against a run of 10:00, 10:59
    // joins at 60 but not at 59, and 11:00 joins at 61 but not at 60.
    for (std::int16_t max_time : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{59},
                                  std::int16_t{60}, std::int16_t{61}, std::int16_t{32767}}) {
      test::RunEvents plain;
      PlainScan(log.bytes, max_time, plain);
      // With blocks of 1 byte, lines are pieced together from many blocks; with 128 KiB these
      // short logs fit in one block, which leaves the way open for the fast path. Sizes such as
      // 50, 67 and 69 put block ends near the lengths at which the rules change.
      for (std::size_t block : {1, 2, 3, 7, 50, 64, 67, 69, 100, 4096, 128 * 1024}) {
        ASSERT_EQ(ScanEvents(log.bytes, max_time, block), plain.events)
            << log.name << ", MaxTime " << max_time << ", blocks of " << block;
      }
    }
  }
}

TEST(ScanLogTest, RefusesAReaderWhoseLinesAreNotReadableToColumn68) {
  MemoryFileSystem fs;
  fs.WriteFile("log", "x");
  auto file = fs.OpenForReading("log");
  // One readable column too few is enough to be refused. The scan looks at fixed columns even in
  // short lines, so the reader has to promise that these bytes can be read.
  TextReader reader(*file, TextReaderOptions{.columns = kLogColumnsRead, .readable = kLogColumnsRead - 1});
  NoProgress progress;
  test::RunEvents events;
  EXPECT_THROW(ScanLog(reader, 60, events, progress), std::invalid_argument);
}

TEST(ScanLogTest, ExportingIsFoundAtAnyPlaceOfAHeaderAndNowhereElse) {
  // Every place of every header length, the word and each of its near
  // misses; past the line's end the bytes would complete the word.
  const std::string word = "Exporting";
  for (std::size_t length = 0; length <= 50; ++length) {
    // The condition comes down to at <= length, so the word also starts inside the line and runs
    // past its end. At length 50 its last letter reaches offset 58, within the 64 bytes of text.
    for (std::size_t at = 0; at + word.size() <= length + word.size(); ++at) {
      for (std::size_t changed = 0; changed <= word.size(); ++changed) {
        std::string text(64, '.');
        text.replace(at, word.size(), word);
        // No lower-case e occurs in the word, so every replaced letter spoils it; changed == 9
        // leaves it whole.
        if (changed < word.size()) text[at + changed] = 'e';
        std::string_view line(text.data(), length);
        // find sees length characters and no more: a word at 12 in a line of 20 ends at 21, so the
        // answer is no although the bytes behind the line would complete it.
        bool expected = line.find(word) != std::string_view::npos;
        ASSERT_EQ(HoldsExporting(line), expected) << length << " " << at << " " << changed;
      }
    }
  }
  // A near miss that differs in its last letter stands before the real word, so the search has to
  // go on after it.
  std::string twice = "ExportinE Exporting" + std::string(40, ' ');
  EXPECT_TRUE(HoldsExporting(std::string_view(twice.data(), 19)));
  // Here E, x and g stand where a match at the start would have them, with blanks between, and the
  // word itself begins at offset 9. Cutting the line to 17 characters takes its last g away.
  std::string near = "Ex      gExporting" + std::string(40, ' ');
  EXPECT_TRUE(HoldsExporting(std::string_view(near.data(), 18)));
  EXPECT_FALSE(HoldsExporting(std::string_view(near.data(), 17)));
}

TEST(ScanLogTest, TheLastLineNeedsNoEndAndCtrlZEndsTheLog) {
  // The unfinished last line counts, 3 + 4 = 7. In the second log the line of 4 stands behind 0x1A
  // and adds nothing, so 3 remains.
  std::string log = Log({Header(D, "10:00", "HUB1"), Detail("3")}) + Detail("4");
  EXPECT_EQ(Scan(log).runs, std::vector<std::string>{"HUB1|12-24-26|10:00|7|0"});
  std::string cut = Log({Header(D, "10:00", "HUB1"), Detail("3")}) + "\x1A" + Log({Detail("4")});
  EXPECT_EQ(Scan(cut).runs, std::vector<std::string>{"HUB1|12-24-26|10:00|3|0"});
}

TEST(ScanLogTest, OneProgressStepPerLine) {
  EXPECT_EQ(Scan(Log({"a", "b", "c"})).steps, 3);
  EXPECT_EQ(Scan(Log({"a", "b", "c", "d", "e"})).steps, 5);
  EXPECT_EQ(Scan("").steps, 0);
}

TEST(ScanLogTest, ALogWithoutCarriageReturnsIsOneLine) {
  std::string one_line;
  for (int i = 0; i < 10000; ++i) one_line += Header(D, "10:00", "HUB1") + "\n";
  ScanOutcome outcome = Scan(one_line);
  EXPECT_TRUE(outcome.runs.empty());  // one long detail line, counted into no run
  EXPECT_EQ(outcome.steps, 1);
}

// Every count field of a few characters, whole or cut short by the line's
// end, adds what NumberValue reads in it, whichever way the scan reads it.
// Each field is counted in a run of its own (MaxTime 0), so that no sum
// stops at 32767 and hides a count read wrong.  Besides digits and spaces
// the characters include ones that share a digit's low four bits.
TEST(ScanLogTest, EveryCountFieldAddsWhatNumberValueReads) {
  const std::string alphabet = " 059x.-@!";
  const std::size_t n = alphabet.size();
  std::string prefix = "  Tossed packet 0000A1B2.PKT to area NET.MAIL";
  prefix.resize(64, ' ');
  for (std::size_t length = 64; length <= 69; ++length) {
    std::string log;
    std::vector<std::string> expected;
    for (std::size_t code = 0; code < n * n * n * n; ++code) {
      std::string field;
      // The digits of code in base 9 pick the characters, lowest digit first: code 11 is 1 * 9 +
      // 2, which gives 5, 0 and two blanks.
      for (std::size_t k = code; field.size() < 4; k /= n) field += alphabet[k % n];
      // Z stands in column 69, outside the field. A length of 64 leaves no field at all, 66 leaves
      // two of its characters and 69 keeps everything.
      std::string line = (prefix + field + "Z").substr(0, length);
      log += Log({Header(D, "10:00", "HUB1"), line});
      expected.push_back("HUB1|12-24-26|10:00|" + std::to_string(AddRounded(0, NumberValue(Columns(line, 65, 68)))) +
                         "|0");
    }
    EXPECT_EQ(Scan(log, 0).runs, expected) << "lines of " << length << " characters";
  }
}

TEST(ScanLogTest, AHeaderTimeIsReadAsTimeToMinutesReadsIt) {
  // A run opened at 00:00 takes in a header at minute v only when MaxTime
  // exceeds v: scanning with MaxTime v and v + 1 pins down the minute the
  // scan read, for every byte in every place of the time.
  for (std::size_t place : {0, 1, 2, 3, 4}) {
    // NUL is left out because the reader drops it, which would shift the rest of the header; CR,
    // LF and 0x1A are left out because they bear on where lines or the log end.
    for (int byte = 1; byte < 256; ++byte) {
      if (byte == '\r' || byte == '\n' || byte == 0x1A) continue;
      std::string time = "12:34";
      time[place] = static_cast<char>(byte);
      // For 12:34 this is 754: MaxTime 754 must leave two runs and 755 a single one.
      std::int16_t v = TimeToMinutes(time);
      std::string log = Log({Header(D, "00:00", "HUB1"), Header(D, time, "HUB1")});
      EXPECT_EQ(Scan(log, v).runs.size(), 2u) << place << " " << byte;
      EXPECT_EQ(Scan(log, static_cast<std::int16_t>(v + 1)).runs.size(), 1u) << place << " " << byte;
    }
  }
}

// Hours count 60 minutes each, as in 10 * 60 + 5 = 605. A missing minute part adds 0, so 7 gives
// 420, and letters after the digits are ignored, so 1x:3y gives 60 + 3.
TEST(TimeToMinutesTest, ReadsHoursAndMinutes) {
  EXPECT_EQ(TimeToMinutes("10:05"), 605);
  EXPECT_EQ(TimeToMinutes("00:00"), 0);
  EXPECT_EQ(TimeToMinutes(""), 0);
  EXPECT_EQ(TimeToMinutes("7"), 420);
  EXPECT_EQ(TimeToMinutes("1x:3y"), 63);
}

}  // namespace
}  // namespace velmox
