#include "config/ini.h"

#include <gtest/gtest.h>

#include "support/counting_progress.h"
#include "support/memory_file_system.h"

namespace velmox {
namespace {

struct Lookup {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;  // "<default>" stands for the default given
};

const Lookup kLookups[] = {
    {"section and key match case-blind", "[config]\r\nlogfile=a.log\r\n", "Config", "LogFile", "a.log"},
    {"spaces around = stay in the value", "[Config]\r\nLogFile = a.log\r\n", "Config", "LogFile", " a.log"},
    {"nothing after = is empty, not the default", "[Config]\r\nLogFile=\r\n", "Config", "LogFile", ""},
    {"no = gives the whole line", "[Config]\r\nLogFile\r\n", "Config", "LogFile", "LogFile"},
    {"further = belong to the value", "[Config]\r\nK=a=b ; c\r\n", "Config", "K", "a=b ; c"},
    {"a line starting with a space is no key line", "[Config]\r\n LogFile=x\r\nLogFile=y\r\n", "Config", "LogFile",
     "y"},
    {"the key only in another section", "[Other]\r\nLogFile=x\r\n[Config]\r\n", "Config", "LogFile", "<default>"},
    {"the key before any section", "LogFile=x\r\n[Config]\r\n", "Config", "LogFile", "<default>"},
    {"a [ line ends the section", "[Config]\r\n[x\r\nLogFile=x\r\n", "Config", "LogFile", "<default>"},
    {"even a repeat of the header", "[Config]\r\n[Config]\r\nLogFile=x\r\n", "Config", "LogFile", "<default>"},
    {"only the first section of a name", "[Config]\r\n[B]\r\n[Config]\r\nLogFile=x\r\n", "Config", "LogFile",
     "<default>"},
    {"a comment after ] is allowed", "[Config] ; main\r\nLogFile=x\r\n", "Config", "LogFile", "x"},
    {"a space before [ is no header", " [Config]\r\nLogFile=x\r\n", "Config", "LogFile", "<default>"},
    {"a longer key that starts with the key", "[Config]\r\nLogFileName=x\r\nLogFile=y\r\n", "Config", "LogFile", "x"},
    {"the first of two key lines", "[Config]\r\nLogFile=x\r\nLogFile=y\r\n", "Config", "LogFile", "x"},
    {"LF-only files are one line", "[Config]\nLogFile=x\n", "Config", "LogFile", "<default>"},
    {"nothing after 0x1A is read", "[Config]\r\n\x1ALogFile=x\r\n", "Config", "LogFile", "<default>"},
    {"NULs are dropped", std::string("[Con\0fig]\r\nLog\0File=a\0b\r\n", 25), "Config", "LogFile", "ab"},
    {"a short line never matches the header", "[Con\r\nLogFile=x\r\n", "Config", "LogFile", "<default>"},
    {"blank and ; lines are skipped", "[Config]\r\n\r\n; LogFile=x\r\nLogFile=y", "Config", "LogFile", "y"},
    {"the value keeps its case", "[CONFIG]\r\nLOGFILE=Sorvik.Log\r\n", "Config", "LogFile", "Sorvik.Log"},
};

TEST(GetIniValueTest, FollowsTheLookupRules) {
  for (const Lookup& l : kLookups) {
    MemoryFileSystem fs;
    fs.WriteFile("VELMOX.INI", l.file);
    NoProgress progress;
    std::unique_ptr<ReadableFile> file = fs.OpenForReading("VELMOX.INI");
    IniLookup ini{*file, progress};
    std::string expected = l.expected == "<default>" ? "dflt" : l.expected;
    EXPECT_EQ(GetIniValue(ini, l.section, l.key, "dflt"), expected) << l.name;
  }
}

TEST(GetIniValueTest, EachLookupIsOneProgressStep) {
  MemoryFileSystem fs;
  fs.WriteFile("VELMOX.INI", "[Config]\r\nA=1\r\n");
  test::CountingProgress progress;
  std::unique_ptr<ReadableFile> file = fs.OpenForReading("VELMOX.INI");
  IniLookup ini{*file, progress};
  for (int i = 0; i < 7; ++i) GetIniValue(ini, "Config", "A", "");
  EXPECT_EQ(progress.steps, 7);
}

// The file is opened once: whatever is put under its name later (another
// file, a FIFO, a link) is never read, and no lookup creates a file.
TEST(GetIniValueTest, EveryLookupReadsTheFileFirstOpenedFromItsStart) {
  MemoryFileSystem fs;
  fs.WriteFile("VELMOX.INI", "[Config]\r\nLogFile=first.log\r\nOutputFile=first.pcb\r\n");
  NoProgress progress;
  std::unique_ptr<ReadableFile> file = fs.OpenForReading("VELMOX.INI");
  IniLookup ini{*file, progress};
  EXPECT_EQ(GetIniValue(ini, "Config", "OutputFile", ""), "first.pcb");
  fs.Rename("VELMOX.INI", "OLD.INI");
  fs.WriteFile("VELMOX.INI", "[Config]\r\nLogFile=planted.log\r\n");
  EXPECT_EQ(GetIniValue(ini, "Config", "LogFile", ""), "first.log");
  fs.Remove("VELMOX.INI");
  EXPECT_EQ(GetIniValue(ini, "Config", "OutputFile", ""), "first.pcb");
  EXPECT_EQ(GetIniValue(ini, "Config", "Missing", "d"), "d");
  EXPECT_EQ(fs.FileNames(), std::set<std::string>{"OLD.INI"}) << "no lookup creates a file";
}

// The name a finding gives a key line, however its spaces stand; the value
// is what every lookup reads.
TEST(IniLineTest, AKeyLineSplitsAtItsFirstEquals) {
  struct {
    std::string_view line, key, value;
  } cases[] = {
      {"LogFile=a.log", "LogFile", "a.log"},
      {"LogFile = a.log", "LogFile", " a.log"},
      {"  Logfile=a=b", "Logfile", "a=b"},
      {"NoEquals  ", "NoEquals", "NoEquals  "},
      {"=value", "", "value"},
      {"   ", "", "   "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyNameIn(c.line), c.key) << c.line;
    EXPECT_EQ(ValueIn(c.line), c.value) << c.line;
  }
}

TEST(WhyNotFoundTest, NamesWhatKeepsAKeyFromBeingFound) {
  struct {
    const char* name;
    std::string file;
    std::optional<std::string> why;
  } cases[] = {
      {"LF line ends", "[Config]\nLogFile=a.log\n",
       "the INI file's lines end with LF only, so velmox reads it as one line; convert it with unix2dos"},
      {"no section", "[Options]\r\nNumRuns=5\r\n", "there is no [Config] section"},
      {"a near key", "[Config]\r\nOutputFile=b\r\nLogFil=a.log\r\n", "the key on line 3 is 'LogFil', not 'LogFile'"},
      {"a near key after a line that ends with LF only", "[Config]\r\nA=1\nB=2\r\nLogFil=a.log\r\n",
       "the key on line 4 is 'LogFil', not 'LogFile'"},
      {"a near key in a file of CR line ends", "[Config]\rA=1\rLogFil=a.log\r",
       "the key on line 3 is 'LogFil', not 'LogFile'"},
      {"a space before the key", "[Config]\r\n LogFile=a.log\r\n",
       "line 2 begins with a space, so 'LogFile' there is no key line"},
      {"simply missing", "[Config]\r\nOutputFile=b\r\n", std::nullopt},
      {"no value", "[Config]\r\nLogFile=\r\n", "line 2 gives LogFile no value"},
      {"the near key in another section", "[Config]\r\n[Colors]\r\nLogFil=a\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fs;
    fs.WriteFile("VELMOX.INI", c.file);
    std::unique_ptr<ReadableFile> file = fs.OpenForReading("VELMOX.INI");
    EXPECT_EQ(WhyNotFoundInWords(*file, "Config", "LogFile"), c.why) << c.name;
  }
}

}  // namespace
}  // namespace velmox
