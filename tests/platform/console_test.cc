#include "platform/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/spinner.h"
#include "platform/terminal.h"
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

namespace velmox {
namespace {

// What a backend (a terminal's, by default) writes for the given pieces,
// read back from a pipe.
using MakeBackend = std::function<std::unique_ptr<ConsoleBackend>(int fd)>;
std::unique_ptr<ConsoleBackend> Terminal(int fd) { return std::make_unique<TerminalBackend>(fd, /*colours=*/false); }
std::string TerminalBytes(const std::vector<std::pair<std::string, TextKind>>& pieces,
                          const MakeBackend& make = Terminal) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  {
    std::unique_ptr<ConsoleBackend> backend = make(ends[1]);
    Console console(*backend);
    for (const auto& [text, kind] : pieces) console.Write(text, kind);
    console.LineBreak();
    console.Finish();
  }
  ::close(ends[1]);
  std::string bytes;
  char buffer[4096];
  while (ssize_t n = ::read(ends[0], buffer, sizeof buffer)) {
    if (n < 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  return bytes;
}

// A path holding terminal commands (retitle the window, clear the screen)
// shows them as the PC console's glyphs; nothing of it acts on the terminal.
TEST(TerminalBackendTest, ControlBytesOfAValueShowAsTheirGlyphs) {
  std::string shown = TerminalBytes({{"Reading from ", TextKind::kOwn},
                                     {"\x1b]0;owned\a\x1b[2J\x7f"
                                      "caf\x82.log",
                                      TextKind::kValue},
                                     {" ...", TextKind::kOwn}});
  std::string row = shown.substr(0, shown.find("\r\n"));
  EXPECT_EQ(row,
            "Reading from \xE2\x86\x90]0;owned\xE2\x80\xA2\xE2\x86\x90[2J\xE2\x8C\x82"
            "caf\xC3\xA9.log ...");
  // Nothing below 0x20 but the row's end and the cursor commands of the
  // console itself.
  for (std::size_t i = 0; i < row.size(); ++i) EXPECT_GE(static_cast<unsigned char>(row[i]), 0x20u) << i;
}

// A path of the INI file's owner keeps its bytes off a terminal; another
// account's text (a program's name) has its control bytes escaped there; on
// a terminal, whatever TERM says, control bytes (C1 included) show as glyphs
// and a name that is not UTF-8 in code page 437.
TEST(TerminalBackendTest, EachKindOfNameShowsAsItsRuleSays) {
  const MakeBackend plain = [](int fd) { return std::make_unique<TranscriptBackend>(fd); };
  const MakeBackend dumb_terminal = [](int fd) { return std::make_unique<TranscriptBackend>(fd, true); };
  struct {
    const char* name;
    std::string text;
    TextKind kind;
    std::string plain;     // into a pipe
    std::string terminal;  // on a terminal, as TERM=dumb and as any other
  } cases[] = {
      {"ESC and C1 in a path",
       "a\x1b\xC2\x9B"
       "b",
       TextKind::kValue,
       "a\x1b\xC2\x9B"
       "b",
       "a\u2190\u252C\u00A2b"},
      {"ESC and C1 in a program's name",
       "a\x1b\xC2\x9B"
       "b",
       TextKind::kForeign, "a\\x1B\\xC2\\x9Bb", "a\u2190\u252C\u00A2b"},
      {"a newline in a program's name", "ev\nError", TextKind::kForeign, "ev\\x0AError", "ev\u25D9Error"},
      {"UTF-8 of a path", "caf\xC3\xA9", TextKind::kValue, "caf\xC3\xA9", "caf\xC3\xA9"},
      {"a DOS program's path", "P\x8EST\xE9", TextKind::kValue, "P\x8EST\xE9", "P\u00C4ST\u0398"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalBytes({{c.text, c.kind}}, plain), c.plain + "\n") << c.name;
    EXPECT_EQ(TerminalBytes({{c.text, c.kind}}, dumb_terminal), c.terminal + "\n") << c.name;
    std::string shown = TerminalBytes({{c.text, c.kind}});
    EXPECT_EQ(shown.substr(0, shown.find("\r\n")), c.terminal) << c.name;
  }
}

}  // namespace
}  // namespace velmox
