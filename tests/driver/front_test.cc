#include "driver/front.h"

#include <gtest/gtest.h>

#include "driver/velmox.h"
#include "support/memory_file_system.h"

namespace velmox {
namespace {

// -q, --help and --version are words of velmox's only while no file of the
// whole tail's name is there: such a file is the INI file, as always.
TEST(FrontTest, WordsOfTheProgramAreReadOnlyWhenNoFileHasTheTailsName) {
  struct {
    std::vector<std::string> arguments;
    std::vector<std::string> files;  // on the disk
    bool quiet;
    std::vector<std::string> rest;  // what names the INI file
  } cases[] = {
      {{"-q"}, {}, true, {}},
      {{"--quiet"}, {}, true, {}},
      {{"-q", "bbs.ini"}, {}, true, {"bbs.ini"}},
      {{"  --quiet", "my", "bbs.ini"}, {}, true, {"my bbs.ini"}},
      {{"-q"}, {"-q"}, false, {"-q"}},
      {{"-q", "bbs.ini"}, {"-q bbs.ini"}, false, {"-q", "bbs.ini"}},
      {{"-q", "bbs.ini"}, {"bbs.ini"}, true, {"bbs.ini"}},
      {{"-qq"}, {}, false, {"-qq"}},
      {{"bbs.ini", "-q"}, {}, false, {"bbs.ini", "-q"}},
      {{}, {}, false, {}},
  };
  for (const auto& c : cases) {
    MemoryFileSystem disk;
    for (const std::string& file : c.files) disk.WriteFile(file, "[Config]\r\n");
    LeadingWord quiet = ReadQuiet(c.arguments, disk);
    EXPECT_EQ(quiet.given, c.quiet) << c.arguments.size();
    EXPECT_EQ(quiet.rest, c.rest);
  }
  MemoryFileSystem disk;
  const ProgramInformation information{"usage\n", "version\n"};
  EXPECT_EQ(InformationAsked({"--help"}, disk, information), "usage\n");
  EXPECT_EQ(InformationAsked({"-h"}, disk, information), "usage\n");
  EXPECT_EQ(InformationAsked({"--version"}, disk, information), "version\n");
  EXPECT_EQ(InformationAsked({"--help", "x"}, disk, information), std::nullopt);
  disk.WriteFile("--help", "[Config]\r\n");
  EXPECT_EQ(InformationAsked({"--help"}, disk, information), std::nullopt);
}

TEST(FrontTest, OptionsAreReadAsGrepReadsThem) {
  const std::vector<std::string> arguments{"--by=day", "--hub", "NORTH", "-", "file", "--", "--csv", "--title"};
  OptionReader options(arguments);
  std::vector<std::string> read;
  while (options.Next()) {
    if (options.IsOperand()) {
      read.push_back("operand " + options.word());
    } else if (options.Is("--by") || options.Is("--hub")) {
      read.push_back(options.word().substr(0, 5) + " " + options.Value());
    } else {
      read.push_back("unknown");
    }
  }
  EXPECT_EQ(read, (std::vector<std::string>{"--by= day", "--hub NORTH", "operand -", "operand file", "operand --csv",
                                            "operand --title"}));
  const std::vector<std::string> missing{"--title"};
  OptionReader last(missing);
  ASSERT_TRUE(last.Next());
  EXPECT_FALSE(last.Flag("--html"));
  EXPECT_THROW(last.Value(), UsageError);
  EXPECT_STREQ(last.Unknown().what(), "unknown option --title");
}

TEST(FrontTest, StandardErrorNeverGetsAControlByteThatActs) {
  const std::string message = "bad\x1b[2Jname\nP\x8eST.LOG";
  // Off a terminal: any bytes escaped; velmox's own lines as they are.
  EXPECT_EQ(ForStandardError("bad\x1b[2J", false, ErrorText::kAnyBytes), "bad\\x1B[2J");
  EXPECT_EQ(ForStandardError(message, false, ErrorText::kEscapedAlready), message);
  // On a terminal: glyphs, and code page 437 only for the line that is not UTF-8.
  EXPECT_EQ(ForStandardError(message, true, ErrorText::kEscapedAlready), "bad\u2190[2Jname\nP\u00c4ST.LOG");
  EXPECT_TRUE(ColoursShown(ColourChoice::kAlways, TerminalShows::kNoTerminal));
  EXPECT_FALSE(ColoursShown(ColourChoice::kNever, TerminalShows::kColours));
  EXPECT_FALSE(ColoursShown(ColourChoice::kAuto, TerminalShows::kPlainText));
  EXPECT_EQ(ReadColourChoice("sometimes"), std::nullopt);
}

}  // namespace
}  // namespace velmox
