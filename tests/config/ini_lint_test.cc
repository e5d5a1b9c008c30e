// What the lint of the INI file's lines hands to velmox-check: each finding
// at the offset of its line, the line each key is read from (as a lookup
// reads it), and which findings tell why LogFile or OutputFile is missing.
// The words of the findings are tested with velmox-check itself
// (tests/driver/setup_check_test.cc).
#include "config/ini_lint.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/memory_file_system.h"

namespace velmox {
namespace {

IniLint Lint(const std::string& text) {
  MemoryFileSystem fs;
  fs.WriteFile("VELMOX.INI", text);
  std::unique_ptr<ReadableFile> file = fs.OpenForReading("VELMOX.INI");
  return LintIniLines(*file);
}

TEST(IniLintTest, EachKeyIsReadFromTheLineALookupReads) {
  // Offsets: [Config] 0, LogFileX 10, LogFile 22, Hub2Text 33, [Options] 45,
  // NumRunsShown 56.
  IniLint lint = Lint("[Config]\r\nLogFileX=a\r\nLogFile=b\r\nHub2Text=T\r\n[Options]\r\nNumRunsShown=5\r\n");
  EXPECT_EQ(lint.key_lines, (std::map<std::string, std::uint64_t>{{"LOGFILE", 10}, {"HUB2TEXT", 33}, {"NUMRUNS", 56}}));
  ASSERT_EQ(lint.hub_parts.count("HUB2TEXT"), 1u);
  EXPECT_EQ(lint.hub_parts.at("HUB2TEXT").offset, 33u);
  // "LogFile=b" is set again; its message ends with the number of the line
  // read first.
  ASSERT_EQ(lint.findings.size(), 3u);
  EXPECT_EQ(lint.findings[1].offset, 22u);
  EXPECT_EQ(lint.findings[1].ends_with_line_at, 10u);
  EXPECT_FALSE(lint.lf_only);
}

TEST(IniLintTest, TheFindingsThatTellWhyANameIsMissing) {
  struct {
    const char* name;
    std::string text;
    std::uint64_t offset;
    std::string_view explains;
  } cases[] = {
      {"a near key", "[Config]\r\nLogFil=a\r\n", 10, "LogFile"},
      {"a space before the key", "[Config]\r\n OutputFile=b\r\n", 10, "OutputFile"},
      {"a near key of another setting", "[Config]\r\nTitleTxt=c\r\n", 10, ""},
  };
  for (const auto& c : cases) {
    IniLint lint = Lint(c.text);
    ASSERT_EQ(lint.findings.size(), 1u) << c.name;
    EXPECT_EQ(lint.findings[0].offset, c.offset) << c.name;
    EXPECT_EQ(lint.findings[0].explains, c.explains) << c.name;
  }
}

TEST(IniLintTest, AFileOfLfLineEndsIsOneLine) {
  IniLint lint = Lint("[Config]\nLogFile=a\nOutputFile=b\n");
  EXPECT_TRUE(lint.lf_only);
  EXPECT_TRUE(lint.findings.empty());
  EXPECT_TRUE(lint.key_lines.empty());
}

TEST(IniLintTest, ManyBadLinesAreCounted) {
  std::string text = "[Config]\r\n";
  for (int i = 0; i < 300; ++i) text += "Unknown" + std::to_string(i) + "=x\r\n";
  IniLint lint = Lint(text);
  EXPECT_EQ(lint.findings.size(), IniLint::kMostListed);
  EXPECT_EQ(lint.unlisted, 300 - IniLint::kMostListed);
  EXPECT_FALSE(lint.unlisted_errors);
}

}  // namespace
}  // namespace velmox
