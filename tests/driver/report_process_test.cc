#include "driver/report_process.h"

#include <gtest/gtest.h>

#include "platform/forwarding_file_system.h"
#include "platform/paths.h"
#include "support/memory_file_system.h"
#include "support/test_ini.h"

namespace velmox {
namespace {

using test::CleanIni;
using test::kCleanLog;

// The disk as root sees it.
class AsRoot : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::uint32_t RunningAccount() override { return 0; }
};

class ReportProcessTest : public ::testing::Test {
 protected:
  int Report(const std::vector<std::string>& arguments, FileSystem* fs = nullptr) {
    out_.clear();
    errors_.clear();
    progress_.clear();
    TranscriptBackend progress(progress_);
    ReportStreams streams{[this](std::string_view piece) { out_ += piece; },
                          [this](const std::string& message) { errors_.push_back(message); }, progress};
    return ReportProcess(arguments, fs ? *fs : disk_, streams);
  }

  MemoryFileSystem disk_;
  std::string out_;
  std::vector<std::string> errors_;
  std::string progress_;
};

// What stops a report is what the check table's rows of the INI file and
// the log find, in their words, the file named as typed; the report changes
// nothing, so an empty INI file is not deleted.
TEST_F(ReportProcessTest, WhatStopsItIsWhatTheRowsFind) {
  const struct {
    const char* name;
    std::string ini;  // VELMOX.INI; "": none
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"no INI file", "", {}, {}, "cannot read the INI file VELMOX.INI: it does not exist (looked for in /work)"},
      {"the INI file as typed",
       "",
       {},
       {"my.ini"},
       "cannot read the INI file my.ini: it does not exist (looked for in /work)"},
      {"an empty INI file", "", {{"VELMOX.INI", ""}}, {}, "cannot read the INI file VELMOX.INI: it is empty"},
      {"no LogFile",
       "[Config]\r\nOutputFile=bulletin.pcb\r\n",
       {},
       {},
       "VELMOX.INI: no LogFile: velmox stops; [Config] has no line that begins with LogFile= and a value; write "
       "LogFile= under [Config], at the very start of a line"},
      {"no log", CleanIni(), {}, {}, "cannot read the log sorvik.log: it does not exist (looked for in /work)"},
      {"a log in other case",
       CleanIni(),
       {{"SORVIK.LOG", kCleanLog}},
       {},
       "cannot read the log sorvik.log: it does not exist (looked for in /work); 'SORVIK.LOG' is there: " +
           std::string(kCaseApart)},
      {"a log that is a directory",
       test::TestIni().Log("sub").Text(),
       {},
       {},
       "cannot read the log sub: it is a directory (looked for in /work)"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem disk;
    disk.AddDirectory("sub");
    if (!c.ini.empty()) disk.WriteFile("VELMOX.INI", c.ini);
    for (const auto& [name, bytes] : c.files) disk.WriteFile(name, bytes);
    std::set<std::string> before = disk.FileNames();
    EXPECT_EQ(Report(c.arguments, &disk), 1) << c.name;
    EXPECT_EQ(errors_, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(out_, "") << c.name;
    EXPECT_EQ(disk.FileNames(), before) << c.name;
  }
}

// An empty log holds no runs; it is kept.  The progress row ends with the
// reading, and --check says what stops it in its status line alone.
TEST_F(ReportProcessTest, AnEmptyLogHasNoRunsAndACheckAnswersOnStandardOutput) {
  disk_.WriteFile("VELMOX.INI", CleanIni());
  disk_.WriteFile("sorvik.log", "");
  EXPECT_EQ(Report({}), 0);
  EXPECT_EQ(out_,
            "Mail runs per day\n\nAll hubs: 0 runs, 0 imported, 0 exported\n\nLast run of each hub\n"
            "  NORTHHUB  no runs\n");
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), "");
  disk_.WriteFile("sorvik.log", kCleanLog);
  EXPECT_EQ(Report({"--csv"}), 0);
  EXPECT_NE(out_.find("NORTHHUB"), std::string::npos) << out_;
  EXPECT_EQ(progress_.rfind("Reading sorvik.log ... done.", 0), 0u) << progress_;
  disk_.Remove("sorvik.log");
  EXPECT_EQ(Report({"--check"}), 3);
  EXPECT_EQ(out_, "VELMOX UNKNOWN - cannot read the log sorvik.log: it does not exist (looked for in /work)\n");
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(progress_.find("Reading"), std::string::npos);
}

// Another account may change the INI file: the report's runner reads it all
// the same (it reads no more than it may anyway); root does not, and is told
// how to run as the file's owner.
TEST_F(ReportProcessTest, OnlyRootKeepsTheTrustRule) {
  disk_.WriteFile("VELMOX.INI", CleanIni());
  disk_.SetMode("VELMOX.INI", 0666);
  disk_.WriteFile("sorvik.log", kCleanLog);
  EXPECT_EQ(Report({}), 0);
  EXPECT_TRUE(errors_.empty()) << errors_[0];
  AsRoot root(disk_);
  EXPECT_EQ(Report({"--check", "-w", "1d"}, &root), 3);
  EXPECT_EQ(out_.rfind("VELMOX UNKNOWN - cannot use VELMOX.INI: ", 0), 0u) << out_;
  EXPECT_NE(out_.find("; as root, velmox-report reads only an INI file that no other account can change: run it as "
                      "the BBS's account (runuser -u sysop -- velmox-report --check -w 1d)\n"),
            std::string::npos)
      << out_;
}

// The options as the front reads them: an attached value, the words that
// ask for help or the version anywhere, a file of such a name as the INI
// file, and a word that is no option.
TEST_F(ReportProcessTest, OptionsAsTheFrontReadsThem) {
  disk_.WriteFile("VELMOX.INI", CleanIni());
  disk_.WriteFile("sorvik.log", kCleanLog);
  EXPECT_EQ(Report({"-V"}), 0);
  EXPECT_EQ(out_.rfind("velmox-report (Velmox) ", 0), 0u);
  const std::string version = out_;
  EXPECT_EQ(Report({"--check", "-V"}), 0);
  EXPECT_EQ(out_, version);
  EXPECT_EQ(Report({"--csv", "--help"}), 0);
  EXPECT_EQ(out_.rfind("usage: velmox-report", 0), 0u);
  EXPECT_EQ(Report({"--until=1-2-26"}), 1);
  EXPECT_EQ(errors_, std::vector<std::string>{"--until 1-2-26: not a date; write it as the log does, MM-DD-YY "
                                              "(12-24-26) (velmox-report --help tells the options)"});
  EXPECT_EQ(Report({"--csv=x"}), 1);
  EXPECT_EQ(errors_, std::vector<std::string>{"unknown option --csv=x (velmox-report --help tells the options)"});
  EXPECT_EQ(Report({"--check", "--now"}), 3);
  EXPECT_EQ(out_, "VELMOX UNKNOWN - --now needs a value (velmox-report --help tells the options)\n");
  disk_.WriteFile("-V", "[Config]\r\n");
  EXPECT_EQ(Report({"-V"}), 1);
  EXPECT_EQ(errors_.at(0).rfind("-V: no LogFile: velmox stops; ", 0), 0u) << errors_[0];
}

}  // namespace
}  // namespace velmox
