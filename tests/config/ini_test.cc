#include "config/ini.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "support/counting_progress.h"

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
    {"a line starting with a space is no key line", "[Config]\r\n LogFile=x\r\nLogFile=y\r\n", "Config",
     "LogFile", "y"},
    {"the key only in another section", "[Other]\r\nLogFile=x\r\n[Config]\r\n", "Config", "LogFile", "<default>"},
    {"the key before any section", "LogFile=x\r\n[Config]\r\n", "Config", "LogFile", "<default>"},
    {"a [ line ends the section", "[Config]\r\n[x\r\nLogFile=x\r\n", "Config", "LogFile", "<default>"},
    {"even a repeat of the header", "[Config]\r\n[Config]\r\nLogFile=x\r\n", "Config", "LogFile", "<default>"},
    {"only the first section of a name", "[Config]\r\n[B]\r\n[Config]\r\nLogFile=x\r\n", "Config", "LogFile",
     "<default>"},
    {"a comment after ] is allowed", "[Config] ; main\r\nLogFile=x\r\n", "Config", "LogFile", "x"},
    {"a space before [ is no header", " [Config]\r\nLogFile=x\r\n", "Config", "LogFile", "<default>"},
    {"a longer key that starts with the key", "[Config]\r\nLogFileName=x\r\nLogFile=y\r\n", "Config", "LogFile",
     "x"},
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
    IniLookup ini{fs, progress, "VELMOX.INI"};
    std::string expected = l.expected == "<default>" ? "dflt" : l.expected;
    EXPECT_EQ(GetIniValue(ini, l.section, l.key, "dflt"), expected) << l.name;
  }
}

TEST(GetIniValueTest, EachLookupIsOneProgressStep) {
  MemoryFileSystem fs;
  fs.WriteFile("VELMOX.INI", "[Config]\r\nA=1\r\n");
  test::CountingProgress progress;
  IniLookup ini{fs, progress, "VELMOX.INI"};
  for (int i = 0; i < 7; ++i) GetIniValue(ini, "Config", "A", "");
  EXPECT_EQ(progress.steps, 7);
}

TEST(GetIniValueTest, AMissingFileIsCreatedEmptyAndGivesTheDefault) {
  MemoryFileSystem fs;
  NoProgress progress;
  IniLookup ini{fs, progress, "NEW.INI"};
  EXPECT_EQ(GetIniValue(ini, "Config", "LogFile", "d"), "d");
  EXPECT_EQ(fs.ReadFile("NEW.INI"), std::string());
}

TEST(GetIniValueTest, AFileThatCannotBeOpenedIsAnError) {
  MemoryFileSystem fs;
  fs.AddDirectory("dir.ini");
  NoProgress progress;
  IniLookup ini{fs, progress, "dir.ini"};
  EXPECT_THROW(GetIniValue(ini, "Config", "LogFile", ""), FileError);
  IniLookup missing_dir{fs, progress, "nodir/VELMOX.INI"};
  EXPECT_THROW(GetIniValue(missing_dir, "Config", "LogFile", ""), FileError);
}

}  // namespace
}  // namespace velmox
