// Where Velmox's line ends and an editor's part: the LFs Velmox reads as
// text, and the line numbers an editor shows for offsets of a file.
#include "platform/line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_file_system.h"

namespace velmox {
namespace {

TEST(LineEndSpotterTest, FindsTheLfsVelmoxReadsAsText) {
  struct {
    const char* name;
    std::string text;
    bool saw_cr;
    std::vector<std::uint64_t> text_lfs;
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", true, {}},
      {"CR only", "a\rb\r", true, {}},
      {"LF only", "a\nb\n", false, {1, 3}},
      {"one LF line among CR LF", "a\r\nb\nc\r\n", true, {4}},
      {"a NUL parts the CR from its LF", std::string("a\r\0\nb", 5), true, {3}},
      {"a CR after a text LF is text, and so the LF after it", "a\n\r\nb\r\n", true, {1, 3}},
      {"nothing counts after a 0x1A", "a\r\n\x1A\n\n", true, {}},
      {"no line ends", "abc", false, {}},
  };
  for (const auto& c : cases) {
    // Fed whole, and a byte at a time: the same.
    for (std::size_t piece : {c.text.size(), std::size_t{1}}) {
      LineEndSpotter spotter(10);
      for (std::size_t at = 0; at < c.text.size(); at += piece) {
        spotter.Feed(c.text.data() + at, std::min(piece, c.text.size() - at));
      }
      EXPECT_EQ(spotter.saw_cr(), c.saw_cr) << c.name;
      EXPECT_EQ(spotter.first_text_lfs(), c.text_lfs) << c.name;
      EXPECT_EQ(spotter.text_lfs(), c.text_lfs.size()) << c.name;
      EXPECT_EQ(spotter.lf_only(), !c.saw_cr && !c.text_lfs.empty()) << c.name;
    }
  }
  LineEndSpotter few(1);
  few.Feed("\n\n\n", 3);
  EXPECT_EQ(few.first_text_lfs(), std::vector<std::uint64_t>{0});
  EXPECT_EQ(few.text_lfs(), 3u);
}

TEST(EditorLineNumbersTest, NumbersLinesAsAnEditorOnLinuxDoes) {
  struct {
    const char* name;
    std::string text;
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> lines;
  } cases[] = {
      {"CR LF", "ab\r\ncd\r\nef", {0, 4, 8, 9, 3}, {1, 2, 3, 3, 1}},
      {"an LF line among CR LF", "a\r\nb\nc\r\nd", {3, 5, 8}, {2, 3, 4}},
      {"a lone CR where there are LFs", "a\rb\nc", {2, 4}, {1, 2}},
      {"CR line ends only", "a\rb\rc", {2, 4}, {2, 3}},
      {"an offset at the end", "a\r\n", {3}, {2}},
      {"none", "abc", {}, {}},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    fs.WriteFile("f", c.text);
    std::unique_ptr<ReadableFile> file = fs.OpenForReading("f");
    EXPECT_EQ(EditorLineNumbers(*file, c.offsets), c.lines) << c.name;
  }
}

// Long stretches are counted eight bytes at a time: every offset of a text
// of lines of all lengths, with bytes of every value, against a count byte
// by byte.
TEST(EditorLineNumbersTest, EveryOffsetOfALongText) {
  std::string text;
  for (int line = 0; line < 60; ++line) {
    for (int k = 0; k < line % 19; ++k) {
      char byte = static_cast<char>((line * 31 + k * 7) % 256);  // a CR among them, and bytes from 0x80 up
      text += byte == '\n' ? 'x' : byte;
    }
    text += line % 5 == 0 ? "\n" : "\r\n";
  }
  std::vector<std::uint64_t> offsets, lines;
  std::uint64_t line = 1;
  for (std::uint64_t at = 0; at <= text.size(); ++at) {
    offsets.push_back(at);
    lines.push_back(line);
    if (at < text.size() && text[at] == '\n') ++line;
  }
  MemoryFileSystem fs;
  fs.WriteFile("f", text);
  std::unique_ptr<ReadableFile> file = fs.OpenForReading("f");
  EXPECT_EQ(EditorLineNumbers(*file, offsets), lines);
}

}  // namespace
}  // namespace velmox
