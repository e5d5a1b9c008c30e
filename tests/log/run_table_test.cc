/*
 * Feeds mail runs to a RunRecorder and looks at its two results, the condensed lines in a file in
 * memory and the table of recent runs. Runs of blank hubs are dropped, others get a condensed
 * line, and those of configured hubs with enough messages also enter the table at the front.
 * Record makes a recorder for one run and ends it at once, so a call amounts to a whole scan. The
 * table is examined after ScanEnded, the file after the writer is closed.
 */
#include "log/run_table.h"

#include <gtest/gtest.h>

#include "support/memory_file_system.h"

namespace velmox {
namespace {

class RunTableTest : public ::testing::Test {
 protected:
  RunTableTest() : file_(fs_.CreateNew("VELMOX.TMP", 0644)), writer_(*file_) {
    settings_.HubCount = 2;
    settings_.Hubs[0].HubToken = "HUB1";
    settings_.Hubs[1].HubToken = " Hub2 ";
  }
  // Takes exported before imported, while the condensed line shows imported first: Record("HUB1",
  // "10:00", 1, 3) prints 3 and then 1.
  void Record(const std::string& hub, const std::string& time = "10:00", int exported = 0, int imported = 0) {
    // Setting up the table here and not in the constructor lets a test change NumRuns first.
    if (table_.empty() && settings_.NumRuns > 0) table_ = SetUpRunTable(settings_.NumRuns);
    RunRecorder recorder(settings_, writer_, table_);
    recorder.RecordRun(MailRun{.hub = hub,
                               .date = "12-24-26",
                               .time = time,
                               .imported = static_cast<std::int16_t>(imported),
                               .exported = static_cast<std::int16_t>(exported)});
    recorder.ScanEnded();
  }
  std::string Condensed() {
    writer_.Close();
    return *fs_.ReadFile("VELMOX.TMP");
  }
  std::vector<std::string> Times() const {
    std::vector<std::string> times;
    for (const RunEntry& e : table_) times.push_back(e.empty() ? "-" : std::string(e.time().substr(0, 5)));
    return times;
  }

  // file_ is created from fs_ and writer_ from file_, so these three have to stay in this order.
  MemoryFileSystem fs_;
  std::unique_ptr<WritableFile> file_;
  CondensedLogWriter writer_;
  Settings settings_;
  RunTable table_;
};

TEST_F(RunTableTest, BlankHubsLeaveNoTrace) {
  Record("");
  Record("    ");
  EXPECT_EQ(Condensed(), "");
  EXPECT_EQ(Times(), std::vector<std::string>(15, "-"));
}

TEST_F(RunTableTest, EveryOtherRunGetsItsCondensedLine) {
  settings_.MinMessages = 5;
  Record("OTHER", "09:00", 9, 9);  // not configured
  Record("HUB1", "10:00", 1, 3);   // below MinMessages
  EXPECT_EQ(Condensed(),
            "> 12-24-26 09:00 OTHER        9     9\r\n"
            "> 12-24-26 10:00 HUB1         3     1\r\n");
  EXPECT_TRUE(table_[0].empty());
}

TEST_F(RunTableTest, MinMessagesComparesTheExactSum) {
  settings_.MinMessages = 5;
  Record("HUB1", "10:00", 2, 3);
  Record("HUB1", "11:00", 1, 3);
  EXPECT_EQ(Times()[0], "10:00");
  EXPECT_TRUE(table_[1].empty());

  // In 16 bits 32767 + 32767 would wrap to -2 and miss the limit; the exact sum is 65534.
  settings_.MinMessages = 32767;
  Record("HUB1", "12:00", 32767, 32767);  // the exact sum, not a 16-bit one, reaches it
  EXPECT_EQ(Times()[0], "12:00");
}

TEST_F(RunTableTest, TheHubIsMatchedTrimmedAndCaseBlindButStoredAsWritten) {
  Record("hub2 ");
  // The stored hub is padded with blanks to 32 characters and the date to 12.
  EXPECT_EQ(table_[0].hub(), "hub2" + std::string(28, ' '));
  EXPECT_EQ(table_[0].date(), "12-24-26    ");
  EXPECT_EQ(table_[1].empty(), true);
}

TEST_F(RunTableTest, NewestFirstAndTheOldestDrops) {
  settings_.NumRuns = 3;
  for (const char* time : {"01:00", "02:00", "03:00", "04:00", "05:00"}) Record("HUB1", time);
  EXPECT_EQ(Times(), (std::vector<std::string>{"05:00", "04:00", "03:00"}));
}

TEST_F(RunTableTest, OneScanFillsTheTableAsRunsOneByOneWould) {
  // However many runs one scan keeps, fewer or more than the table holds,
  // the table ends as if each had been put in front in turn; what it held
  // before moves back behind them.
  settings_.NumRuns = 3;
  // One run keeps two entries, two keep three and three keep five, so the new entries number less
  // than, exactly and more than the 3 places. After two runs the table reads 02:00, 01:00, 01:00.
  for (int runs = 0; runs <= 8; ++runs) {
    table_ = SetUpRunTable(settings_.NumRuns);
    Record("HUB1", "00:00");
    RunRecorder recorder(settings_, writer_, table_);
    std::vector<std::string> expected{"00:00", "-", "-"};
    for (int r = 1; r <= runs; ++r) {
      std::string time = "0" + std::to_string(r) + ":00";
      recorder.RecordRun(MailRun{.hub = r % 2 ? "HUB1" : "OTHER", .date = "12-24-26", .time = time});
      recorder.RecordRun(MailRun{.hub = r % 2 ? "hub2" : " Hub2 ", .date = "12-24-26", .time = time});
      expected.insert(expected.begin(), time);
      if (r % 2 != 0) expected.insert(expected.begin(), time);  // HUB1 as well
    }
    recorder.ScanEnded();
    expected.resize(3);
    EXPECT_EQ(Times(), expected) << runs << " runs";
  }
}

TEST_F(RunTableTest, OnePlaceKeepsTheNewest) {
  settings_.NumRuns = 1;
  Record("HUB1", "01:00");
  Record("HUB1", "02:00");
  EXPECT_EQ(Times(), std::vector<std::string>{"02:00"});
}

TEST_F(RunTableTest, NoPlacesKeepNothingButRunsAreStillCondensed) {
  settings_.NumRuns = 0;
  Record("HUB1", "01:00");
  EXPECT_TRUE(table_.empty());
  EXPECT_EQ(Condensed(), "> 12-24-26 01:00 HUB1         0     0\r\n");
  // A negative count gives an empty table and not an error.
  EXPECT_TRUE(SetUpRunTable(-5).empty());
}

}  // namespace
}  // namespace velmox
