#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_file_system.h"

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
Lines ReadAll(const std::string& bytes, std::size_t columns, std::size_t block, bool one_by_one = true) {
  MemoryFileSystem fs;
  fs.WriteFile("f", bytes);
  auto file = fs.OpenForReading("f");
  TextReader reader(*file, columns, block);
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
    {"0x1A ends the file",
     "ab\r\ncd\x1A"
     "ef\r\n",
     {"ab", "cd"}},
    {"0x1A right after a line end adds no line",
     "ab\r\n\x1A"
     "cd",
     {"ab"}},
    {"0x1A at the start: nothing",
     "\x1A"
     "ab",
     {}},
    {"line end at the very end adds no empty line", "ab\r", {"ab"}},
    {"CR LF at the end of a CR-after-LF run", "x\n\r\r\n", {"x\n\r"}},
    {"lines across 64-byte marks",
     std::string(63, 'a') + "\r\n" + std::string(64, 'b') + "\r" + std::string(130, 'c'),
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
  EXPECT_TRUE(ReadAll("ab\x1A"
                      "cd",
                      TextReader::kWholeLine, 4096)
                  .ctrl_z);
  EXPECT_FALSE(ReadAll("ab\r\ncd", TextReader::kWholeLine, 4096).ctrl_z);
  for (std::size_t block : {1, 2, 4096}) {
    EXPECT_EQ(ReadAll("ab\r\ncd\x1A"
                      "ef",
                      TextReader::kWholeLine, block)
                  .text_end,
              6u);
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

// Bytes of every kind but 0x1A, line ends among them, the same on every run.
std::string MixedBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, ' ');
  const char kinds[] = {'\r', '\n', '\0', 'a', 'b', ' ', '\xFF', '\x80'};
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = (seed >> 24) % 3 == 0 ? kinds[(seed >> 16) % sizeof kinds] : static_cast<char>('0' + (seed >> 8) % 64);
  }
  return bytes;
}

// Reads every line (all at once or one by one) and gives the tail.
std::string TailAfterReading(MemoryFileSystem& fs, const TextReaderOptions& options, bool one_by_one,
                             std::uint64_t* bytes_read = nullptr) {
  auto file = fs.OpenForReading("f");
  TextReader reader(*file, options);
  if (one_by_one) {
    TextLine line;
    while (reader.Next(line)) {
    }
  } else {
    reader.ForEachLine([](const TextLine&) {});
  }
  if (bytes_read != nullptr) *bytes_read = reader.bytes_read();
  return std::string(reader.tail());
}

TEST(TextReaderTest, TheTailIsTheLastBytesReadAtEveryBlockSize) {
  constexpr std::size_t kLogTail = 64 * 1024;
  for (std::size_t tail : {std::size_t{1}, std::size_t{100}, kLogTail}) {
    for (std::size_t readable : {std::size_t{0}, std::size_t{68}}) {
      // Around the edges: tiny blocks, the tail, and the tail and the slack
      // after a block (64 or 128 bytes) that decide whether a block is copied.
      std::vector<std::size_t> blocks = {1, 2, 3, 63, 64, 65, 4096, 128 * 1024};
      for (std::size_t edge : {tail, tail + 64, tail + 128}) {
        for (std::size_t near : {edge - 1, edge, edge + 1}) blocks.push_back(near);
      }
      for (std::size_t block : blocks) {
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, tail - 1, tail, tail + 1, 3 * tail + 17,
                                 block + tail / 2, 2 * block + 1, std::size_t{200000}}) {
          if (block < 8 && size > 20000) continue;  // the same paths, only slower
          std::string bytes = MixedBytes(size, static_cast<std::uint32_t>(size + block));
          MemoryFileSystem fs;
          fs.WriteFile("f", bytes);
          TextReaderOptions options{.readable = readable, .block_size = block, .tail = tail};
          std::string expected = bytes.substr(size - std::min(size, tail));
          bool one_by_one = (block + size) % 2 == 0;
          ASSERT_EQ(TailAfterReading(fs, options, one_by_one), expected)
              << "tail " << tail << ", readable " << readable << ", block " << block << ", size " << size;
        }
      }
    }
  }
}

TEST(TextReaderTest, TheTailHoldsBytesAppendedWhileTheFileIsRead) {
  // The BBS appends while the log is read: reads end short in the middle,
  // before the appended bytes arrive.
  constexpr std::size_t kTail = 64 * 1024;
  for (std::size_t block : {std::size_t{1000}, kTail + 128, std::size_t{128 * 1024}}) {
    std::string all = MixedBytes(400000, 7);
    std::vector<std::size_t> cuts = {70000, 70003, 140000, 141500, 290000, 400000};
    // Each stretch ends with a line end, so that the reader has not asked
    // for more when the BBS appends the next one.
    for (std::size_t cut : cuts) all.replace(cut - 3, 3, "x\r\n");
    MemoryFileSystem fs;
    fs.WriteFile("f", all.substr(0, cuts[0]));
    auto file = fs.OpenForReading("f");
    TextReader reader(*file, TextReaderOptions{.readable = 68, .block_size = block, .tail = kTail});
    std::size_t written = 1;
    TextLine line;
    while (reader.Next(line)) {
      if (written < cuts.size() && reader.bytes_read() == cuts[written - 1]) {
        fs.OpenForAppend("f")->Write(std::string_view(all).substr(cuts[written - 1],
                                                                  cuts[written] - cuts[written - 1]));
        ++written;
      }
    }
    ASSERT_EQ(reader.bytes_read(), all.size()) << block;
    EXPECT_EQ(reader.tail(), std::string_view(all).substr(all.size() - kTail)) << block;
  }
}

TEST(TextReaderTest, AfterA0x1ATheTailEndsWithTheBlockItWasReadIn) {
  // The text ends at the 0x1A, but the block it came in was read whole: the
  // tail ends at bytes_read(), with the 0x1A and what followed it there.
  std::string bytes = MixedBytes(5000, 3) + "\x1A" + "after\r\n" + MixedBytes(3000, 4);
  for (std::size_t block : {std::size_t{1}, std::size_t{64}, std::size_t{4096}, std::size_t{1 << 20}}) {
    for (std::size_t tail : {std::size_t{10}, std::size_t{4000}, std::size_t{64 * 1024}}) {
      MemoryFileSystem fs;
      fs.WriteFile("f", bytes);
      std::uint64_t bytes_read = 0;
      std::string got = TailAfterReading(fs, TextReaderOptions{.block_size = block, .tail = tail}, true, &bytes_read);
      EXPECT_EQ(bytes_read, std::min(bytes.size(), (5000 / block + 1) * block)) << block;
      std::size_t n = std::min<std::size_t>(tail, bytes_read);
      EXPECT_EQ(got, bytes.substr(bytes_read - n, n)) << "block " << block << ", tail " << tail;
    }
  }
}

TEST(TextReaderTest, NoTailUnlessAskedForOrBeforeTheTextHasEnded) {
  MemoryFileSystem fs;
  fs.WriteFile("f", "ab\r\ncd\r\n");
  EXPECT_EQ(TailAfterReading(fs, TextReaderOptions{}, false), "");
  auto file = fs.OpenForReading("f");
  TextReader reader(*file, TextReaderOptions{.block_size = 2, .tail = 100});
  TextLine line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(reader.tail(), "");
  while (reader.Next(line)) {
  }
  EXPECT_EQ(reader.tail(), "ab\r\ncd\r\n");
}

TEST(TextReaderTest, EveryLineIsReadableAsFarAsAsked) {
  // Lines ending at a block's end, across blocks, with NULs, at the file's
  // end: each may be read `readable` bytes from its start (the address
  // sanitizer tells a read beyond).
  std::string bytes = MixedBytes(20000, 11);
  for (std::size_t readable : {std::size_t{1}, std::size_t{68}, std::size_t{200}}) {
    for (std::size_t block : {std::size_t{1}, std::size_t{64}, std::size_t{100}, std::size_t{4096}}) {
      MemoryFileSystem fs;
      fs.WriteFile("f", bytes);
      auto file = fs.OpenForReading("f");
      TextReader reader(*file, TextReaderOptions{.columns = 68, .readable = readable, .block_size = block});
      EXPECT_EQ(reader.readable(), readable);
      unsigned sum = 0;
      reader.ForEachLine([&](const TextLine& line) {
        for (std::size_t i = 0; i < readable; ++i) sum += static_cast<unsigned char>(line.text.data()[i]);
      });
      EXPECT_GT(sum, 0u);
    }
  }
}

}  // namespace
}  // namespace velmox
