#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_file_system.h"

namespace velmox {
namespace {

struct Lines {
  std::vector<std::string> text;
  std::vector<std::uint64_t> length;
  std::vector<std::uint64_t> start;
  bool ctrl_z = false;
  std::uint64_t text_end = 0;
};

// Reads every line, one at a time with Next() or all at once.
Lines ReadAll(const std::string& bytes, std::size_t keep, std::size_t block, bool one_by_one = true) {
  MemoryFileSystem fs;
  fs.WriteFile("f", bytes);
  auto file = fs.OpenForReading("f");
  TextReader reader(*file, keep, block);
  Lines lines;
  auto add = [&](const TextLine& line) {
    lines.text.emplace_back(line.text);
    lines.length.push_back(line.length);
    lines.start.push_back(line.start);
  };
  if (one_by_one) {
    TextLine line;
    while (reader.Next(line)) add(line);
  } else {
    reader.ForEachLine(add);
  }
  lines.ctrl_z = reader.ended_at_ctrl_z();
  lines.text_end = reader.text_end();
  return lines;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

std::string B(const char* s, std::size_t n) { return std::string(s, n); }

const Case kCases[] = {
    {"empty file has no line", "", {}},
    {"CR ends a line", "ab\rcd\r", {"ab", "cd"}},
    {"CR LF is one line end", "ab\r\ncd\r\n", {"ab", "cd"}},
    {"last line needs no end", "ab\r\ncd", {"ab", "cd"}},
    {"lone LF is text", "a\nb\r\n", {"a\nb"}},
    {"LF-only file is one line", "a\nb\nc\n", {"a\nb\nc\n"}},
    {"CR after a text LF is text", "a\n\rb\rc", {"a\n\rb", "c"}},
    {"CR CR gives an empty line", "a\r\rb", {"a", "", "b"}},
    {"CR LF CR: the CR ends an empty line", "a\r\n\rb", {"a", "", "b"}},
    {"LF LF CR: only the CR after the last LF is text", "\n\n\rx\r", {"\n\n\rx"}},
    {"NUL bytes are dropped", B("a\0b\0\r\0c", 7), {"ab", "c"}},
    {"CR NUL LF: the LF starts the next line", B("a\r\0\nb\r", 6), {"a", "\nb"}},
    {"LF NUL CR: the NUL parts them, the CR ends the line", B("a\n\0\rb", 5), {"a\n", "b"}},
    {"only NULs left make one empty line", B("a\r\n\0\0", 5), {"a", ""}},
    {"0x1A ends the file", "ab\r\ncd\x1A" "ef\r\n", {"ab", "cd"}},
    {"0x1A right after a line end adds no line", "ab\r\n\x1A" "cd", {"ab"}},
    {"0x1A at the start: nothing", "\x1A" "ab", {}},
    {"line end at the very end adds no empty line", "ab\r", {"ab"}},
    {"CR LF at the end of a CR-after-LF run", "x\n\r\r\n", {"x\n\r"}},
    {"lines across 64-byte marks", std::string(63, 'a') + "\r\n" + std::string(64, 'b') + "\r" + std::string(130, 'c'),
     {std::string(63, 'a'), std::string(64, 'b'), std::string(130, 'c')}},
};

TEST(TextReaderTest, FollowsTheTextFileRuleAtEveryBlockSize) {
  for (const Case& c : kCases) {
    for (std::size_t block : {1, 2, 3, 5, 64, 4096}) {
      for (bool one_by_one : {true, false}) {
        Lines got = ReadAll(c.bytes, TextReader::kWholeLine, block, one_by_one);
        EXPECT_EQ(got.text, c.lines) << c.name << " (block " << block << (one_by_one ? ", Next)" : ", ForEachLine)");
        for (std::size_t i = 0; i < got.text.size(); ++i) EXPECT_EQ(got.length[i], got.text[i].size()) << c.name;
        // Each line read again from its start is the same line.
        for (std::size_t i = 0; i < got.text.size(); ++i) {
          Lines from_there = ReadAll(c.bytes.substr(got.start[i]), TextReader::kWholeLine, block);
          ASSERT_FALSE(from_there.text.empty()) << c.name << ", line " << i;
          EXPECT_EQ(from_there.text[0], got.text[i]) << c.name << ", line " << i << " (block " << block << ")";
        }
      }
    }
  }
}

TEST(TextReaderTest, KeepsOnlyTheFirstCharactersButCountsTheWholeLine) {
  std::string long_line(100000, 'x');
  std::string bytes = "short\r\n" + long_line + "\r\n" + B("ab\0cd", 5) + "\r\n";
  for (std::size_t block : {1, 7, 64, 4096, 1 << 20}) {
    Lines got = ReadAll(bytes, 3, block, block % 2 == 0);
    ASSERT_EQ(got.text.size(), 3u) << block;
    EXPECT_EQ(got.text[0], "sho");
    EXPECT_EQ(got.length[0], 5u);
    EXPECT_EQ(got.text[1], "xxx");
    EXPECT_EQ(got.length[1], 100000u);
    EXPECT_EQ(got.text[2], "abc");
    EXPECT_EQ(got.length[2], 4u);
  }
}

TEST(TextReaderTest, GivesWhereEachLineStarts) {
  for (std::size_t block : {1, 3, 4096}) {
    EXPECT_EQ(ReadAll("ab\r\ncd\rx", TextReader::kWholeLine, block).start, (std::vector<std::uint64_t>{0, 4, 7}));
    EXPECT_EQ(ReadAll(B("a\r\0\nb\r", 6), TextReader::kWholeLine, block).start, (std::vector<std::uint64_t>{0, 2}));
  }
}

TEST(TextReaderTest, ReportsWhereTheTextEnded) {
  EXPECT_TRUE(ReadAll("ab\x1A" "cd", TextReader::kWholeLine, 4096).ctrl_z);
  EXPECT_FALSE(ReadAll("ab\r\ncd", TextReader::kWholeLine, 4096).ctrl_z);
  for (std::size_t block : {1, 2, 4096}) {
    EXPECT_EQ(ReadAll("ab\r\ncd\x1A" "ef", TextReader::kWholeLine, block).text_end, 6u);
    EXPECT_EQ(ReadAll("ab\r\ncd", TextReader::kWholeLine, block).text_end, 6u);
  }

  MemoryFileSystem fs;
  fs.WriteFile("f", "line\r\nmore");
  auto file = fs.OpenForReading("f");
  TextReader reader(*file, TextReader::kWholeLine, 3);
  TextLine line;
  while (reader.Next(line)) {
  }
  EXPECT_EQ(reader.bytes_read(), 10u);
}

}  // namespace
}  // namespace velmox
