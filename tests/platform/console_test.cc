#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/spinner.h"
#include "support/transcript.h"

namespace velmox {
namespace {

using test::TranscriptConsole;

TEST(ConsoleTest, APieceThatDoesNotFitStartsOnTheNextRow) {
  TranscriptConsole t;
  Console& c = t.console();
  c.Write(std::string(75, 'a'));
  c.Write("123456");  // 6 > room of 5
  c.LineBreak();
  EXPECT_EQ(t.Text(), std::string(75, 'a') + "\n123456\n");
}

TEST(ConsoleTest, APieceThatFitsExactlyFillsTheRowWithoutAnEmptyRow) {
  TranscriptConsole t;
  Console& c = t.console();
  c.Write(std::string(75, 'a'));
  c.Write("12345");
  c.LineBreak();  // in the full-row state: no empty row
  c.Write("next");
  c.LineBreak();
  EXPECT_EQ(t.Text(), std::string(75, 'a') + "12345\nnext\n");
}

TEST(ConsoleTest, APieceLongerThanARowWrapsFromColumn80) {
  TranscriptConsole t;
  Console& c = t.console();
  c.Write("ab");
  c.Write(std::string(85, 'x'));  // starts on a new row, then wraps
  c.LineBreak();
  EXPECT_EQ(t.Text(), "ab\n" + std::string(80, 'x') + "\nxxxxx\n");
}

TEST(ConsoleTest, ReadingTheColumnOfAFullRowMovesToTheNextRow) {
  TranscriptConsole t;
  Console& c = t.console();
  c.Write(std::string(80, 'm'));
  EXPECT_EQ(c.Column(), 1);
  c.Write("done.");
  c.LineBreak();
  EXPECT_EQ(t.Text(), std::string(80, 'm') + "\ndone.\n");
}

TEST(ConsoleTest, SettingTheColumnOverwritesOnTheSameRow) {
  TranscriptConsole t;
  Console& c = t.console();
  c.Write("Reading x ... ");
  int column = c.Column();
  EXPECT_EQ(column, 15);
  c.Write("/");
  c.SetColumn(column);
  c.Write("done.");
  c.LineBreak();
  EXPECT_EQ(t.Text(), "Reading x ... done.\n");
}

TEST(ConsoleTest, RoomIsMeasuredFromTheCursor) {
  // At column 76, five characters still fit, whatever stood to the right.
  TranscriptConsole t;
  Console& c = t.console();
  c.Write(std::string(79, 'z'));
  c.SetColumn(76);
  c.Write("done.");
  c.LineBreak();
  EXPECT_EQ(t.Text(), std::string(75, 'z') + "done.\n");
}

TEST(ConsoleTest, TranscriptDropsTrailingSpacesAndShowsOwnCharactersAsUtf8) {
  TranscriptConsole t;
  Console& c = t.console();
  c.Write("\xDB\xDC ");
  c.Write("caf\xE9 ", TextKind::kValue);  // a value's bytes go out unchanged
  c.LineBreak();
  EXPECT_EQ(t.Text(), "\u2588\u2584 caf\xE9\n");
}

TEST(ConsoleTest, SpinnerDrawsTheLastGlyphBeforeOtherText) {
  TranscriptConsole t;
  Console& c = t.console();
  Spinner spinner(c);
  c.Write("Reading ... ");
  spinner.SetColumn(static_cast<std::int16_t>(c.Column()));
  std::string drawn;
  for (int i = 0; i < 6; ++i) {
    spinner.Step();
    drawn += "/-\\|"[spinner.phase() - 1];
  }
  EXPECT_EQ(drawn, "/-\\|/-");
  c.Write("!");  // follows the spinner character
  c.LineBreak();
  EXPECT_EQ(t.Text(), "Reading ... -!\n");
}

TEST(ConsoleTest, SpinnerAtColumn80LeavesTheRowFull) {
  TranscriptConsole t;
  Console& c = t.console();
  Spinner spinner(c);
  c.Write(std::string(79, 'r'));
  spinner.SetColumn(static_cast<std::int16_t>(c.Column()));
  for (int i = 0; i < 1000; ++i) spinner.Step();  // 1000 calls end on "|"
  c.LineBreak();
  EXPECT_EQ(t.Text(), std::string(79, 'r') + "|\n");
}

TEST(ConsoleTest, SpinnerStepsAtOnceEndWhereSingleStepsEnd) {
  NullBackend backend;
  Console c(backend);
  for (int before = 0; before < 6; ++before) {
    for (std::uint64_t count : {0, 1, 2, 3, 4, 5, 1024, 1027}) {
      Spinner one_by_one(c), at_once(c);
      for (int i = 0; i < before; ++i) one_by_one.Step(), at_once.Step();
      for (std::uint64_t i = 0; i < count; ++i) one_by_one.Step();
      at_once.Steps(count);
      EXPECT_EQ(at_once.phase(), one_by_one.phase()) << before << " then " << count;
    }
  }
}

}  // namespace
}  // namespace velmox
