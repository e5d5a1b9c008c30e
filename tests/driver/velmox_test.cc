#include "driver/velmox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <sstream>

#include "driver/finding.h"
#include "driver/setup_check.h"
#include "platform/paths.h"
#include "support/check_cases.h"
#include "support/faulty_file_system.h"
#include "support/log_lines.h"
#include "support/memory_file_system.h"
#include "support/test_ini.h"
#include "support/transcript.h"

namespace velmox {
namespace {

using test::Detail;
using test::Header;
using test::Log;

const std::string kBanner = "\n\u2588" +
                            [] {
                              std::string s;
                              for (int i = 0; i < 78; ++i) s += "\u2580";
                              return s;
                            }() +
                            "\u2588\n\u258C   Velmox 1.00  \u25A0  Ostrel Velmox Bulletins  \u25A0  Mail network run "
                            "bulletins     \u2590\n\u2588" +
                            [] {
                              std::string s;
                              for (int i = 0; i < 78; ++i) s += "\u2584";
                              return s;
                            }() +
                            "\u2588\n\n";

class VelmoxTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> arguments = {}) { return Run(disk_, std::move(arguments)); }
  int Run(FileSystem& fs, std::vector<std::string> arguments = {}) {
    test::TranscriptConsole console;
    std::ostringstream errors;
    int status = RunVelmox(arguments, fs, console.console(), errors);
    transcript_ = console.Text();
    errors_ = errors.str();
    return status;
  }
  void WriteIni(const std::string& config, const std::string& options = "") {
    disk_.WriteFile("VELMOX.INI", "[Config]\r\n" + config + "[Options]\r\n" + options);
  }

  MemoryFileSystem disk_;
  std::string transcript_;
  std::string errors_;
};

// Each of the run's names is walked once: the hint of a directory of other
// letter case comes from the walk that found the directory missing.
TEST_F(VelmoxTest, EachNameIsWalkedOnce) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=pub/bulletin.ans\r\n");
  disk_.WriteFile("sorvik.log", Log({Header("12-24-26", "10:00", "HUB1"), Detail("4")}));
  disk_.AddDirectory("PUB");
  test::FaultyFileSystem fs(disk_);
  std::map<std::string, int> looks;
  fs.set_hook([&](test::Operation op, const std::string& path, int) {
    if (op == test::Operation::kStat) ++looks[path];
  });
  EXPECT_EQ(Run(fs), 1);
  EXPECT_NE(errors_.find("'PUB' is there: " + std::string(kCaseApart)), std::string::npos) << errors_;
  for (const char* name : {"/work/VELMOX.INI", "/work/sorvik.log", "/work/pub", "/work/VELMOX.TMP"}) {
    EXPECT_EQ(looks[name], 1) << name;
  }
}

TEST_F(VelmoxTest, NoIniFile) {
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(transcript_, kBanner + "Error: Initialization file VELMOX.INI does not exist.\n");
  EXPECT_TRUE(disk_.FileNames().empty());
}

TEST_F(VelmoxTest, EmptyIniFileIsDeleted) {
  disk_.WriteFile("VELMOX.INI", "");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(transcript_, kBanner + "Error: Initialization file VELMOX.INI does not exist.\n");
  EXPECT_TRUE(disk_.FileNames().empty());
}

TEST_F(VelmoxTest, CommandTailNamesTheIniFileInUpperCase) {
  EXPECT_EQ(Run({"  my.ini"}), 1);
  EXPECT_EQ(transcript_, kBanner + "Error: Initialization file MY.INI does not exist.\n");
  disk_.WriteFile("my.ini", "[Config]\r\n");
  EXPECT_EQ(Run({"  my.ini"}), 1);
  EXPECT_EQ(transcript_,
            kBanner + "Reading MY.INI file ... /Sorry, you must specify 'LogFile' in the MY.INI\n file ...\n");
}

TEST_F(VelmoxTest, NoLogFileKeyFillsTheRowToColumn80) {
  WriteIni("");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(transcript_, kBanner +
                             "Reading VELMOX.INI file ... /Sorry, you must specify 'LogFile' in the VELMOX.INI\n"
                             " file ...\n");
}

TEST_F(VelmoxTest, MissingLogFile) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=b.ans\r\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(transcript_, kBanner + "Reading VELMOX.INI file ... /\n\nError: Log file sorvik.log does not exist.\n");
  disk_.WriteFile("sorvik.log", "");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(transcript_, kBanner + "Reading VELMOX.INI file ... /\n\nError: Log file sorvik.log does not exist.\n");
  EXPECT_FALSE(disk_.ReadFile("sorvik.log"));
}

// A line the BBS writes after the run found the log empty, right before the
// deletion, keeps the log: it is read as it now is.
TEST_F(VelmoxTest, AnEmptyLogWrittenToRightBeforeItsDeletionIsKept) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=b.ans\r\nHub1Token=HUB1\r\n");
  disk_.WriteFile("sorvik.log", "");
  const std::string line = Log({Header("12-24-26", "10:00", "HUB1")});
  test::FaultyFileSystem fs(disk_);
  bool written = false;
  fs.set_hook([&](test::Operation op, const std::string& path, int) {
    // The log's length, as the last look before the deletion reads it.
    if (op == test::Operation::kLength && path == "sorvik.log" && !written) {
      disk_.WriteFile("sorvik.log", line);
      written = true;
    }
  });
  EXPECT_EQ(Run(fs), 0) << transcript_ << errors_;
  EXPECT_TRUE(written);
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), line);
  EXPECT_NE(disk_.ReadFile("b.ans")->find(" 10:00 "), std::string::npos) << "the line was read";
}

TEST_F(VelmoxTest, NoOutputFileKeyWrapsTheIniName) {
  WriteIni("LogFile=sorvik.log\r\n");
  disk_.WriteFile("sorvik.log", "x");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(transcript_, kBanner +
                             "Reading VELMOX.INI file ... -Sorry, you must specify 'OutputFile' in the\n"
                             "VELMOX.INI file ...\n");
}

TEST_F(VelmoxTest, TheThreeFilesMustDiffer) {
  for (const char* output : {"sorvik.log", "VELMOX.TMP", "./sorvik.log"}) {
    WriteIni("LogFile=sorvik.log\r\nOutputFile=" + std::string(output) + "\r\n");
    disk_.WriteFile("sorvik.log", "x");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(transcript_, kBanner +
                               "Reading VELMOX.INI file ... -\n"
                               "Error: LogFile, OutputFile and VELMOX.TMP must be three different files.\n")
        << output;
    EXPECT_EQ(disk_.FileNames(), (std::set<std::string>{"VELMOX.INI", "sorvik.log"}));
  }
}

TEST_F(VelmoxTest, ACompleteRunWithCondensing) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=bulletin.ans\r\nHub1Token=HUB1\r\n", "CondenseLog=Yes\r\n");
  const std::string open_run = Log({Header("12-24-26", "11:30", "HUB1"), Detail("2")});
  disk_.WriteFile("sorvik.log", Log({Header("12-24-26", "10:00", "HUB1"), Detail("4")}) + open_run);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(transcript_, kBanner +
                             "Reading VELMOX.INI file ... done.\n"
                             "Reading from sorvik.log ... done.\n"
                             "Writing to bulletin.ans ... done.\n"
                             "Condensing log file ... done.\n");
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(disk_.FileNames(), (std::set<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));
  // The finished run is condensed; the last one may still grow and stays raw.
  std::string log = *disk_.ReadFile("sorvik.log");
  EXPECT_EQ(log.substr(log.size() - open_run.size() - 39), "> 12-24-26 10:00 HUB1         4     0\r\n" + open_run);
  EXPECT_NE(disk_.ReadFile("bulletin.ans")->find(" 11:30 "), std::string::npos);  // it is shown all the same
}

TEST_F(VelmoxTest, BytesAfterAnEndOfFileMarkAreDroppedWithAWarning) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=bulletin.ans\r\nHub1Token=HUB1\r\n", "CondenseLog=Yes\r\n");
  const std::string text = Log({Header("12-24-26", "10:00", "HUB1"), Detail("4"), Header("12-24-26", "11:30", "HUB1")});
  disk_.WriteFile("sorvik.log", text + "\x1A" + "old bytes");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(errors_, "velmox: warning: sorvik.log: the 9 bytes after the end-of-file mark (Ctrl-Z) at byte " +
                         std::to_string(text.size()) + " were not kept\n");
  std::string log = *disk_.ReadFile("sorvik.log");
  EXPECT_EQ(log.find('\x1A'), std::string::npos);
  EXPECT_TRUE(log.ends_with("> 12-24-26 10:00 HUB1         4     0\r\n" + Header("12-24-26", "11:30", "HUB1") + "\r\n"))
      << log;
}

TEST_F(VelmoxTest, ALineTheBbsIsStillWritingKeepsTheRunBeforeItAsTheLogWroteIt) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=bulletin.ans\r\nHub1Token=HUB1\r\n", "CondenseLog=Yes\r\n");
  const std::string open_run = Log({Header("12-24-26", "11:30", "HUB1"), Detail("2")});
  const std::string piece = Header("12-24-26", "11:40", "HUB1").substr(0, 20);
  disk_.WriteFile("sorvik.log", Log({Header("12-24-26", "10:00", "HUB1"), Detail("4")}) + open_run + piece);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(errors_, "");
  std::string log = *disk_.ReadFile("sorvik.log");
  EXPECT_TRUE(log.ends_with("> 12-24-26 10:00 HUB1         4     0\r\n" + open_run + piece)) << log;
}

TEST_F(VelmoxTest, ALogWithoutMailRunsIsNotReplaced) {
  const std::string cases[] = {
      "12-24-26 10:00 Importing mail from           HUB1\n  Tossed 4 msgs\n",  // LF line ends: one detail line
      Log({"; a comment", Detail("4"), Detail("2")}),                          // details that belong to no run
      Log({Header("12-24-26", "10:00", "    "), Detail("4")}),                 // a header with a blank hub
  };
  for (const std::string& log : cases) {
    WriteIni("LogFile=sorvik.log\r\nOutputFile=bulletin.ans\r\n", "CondenseLog=Yes\r\n");
    disk_.WriteFile("sorvik.log", log);
    EXPECT_EQ(Run(), 0) << log;
    EXPECT_EQ(transcript_.substr(transcript_.rfind("Writing to")),
              "Writing to bulletin.ans ... done.\nCondensing log file ... no mail runs found; log left as it is.\n");
    EXPECT_EQ(disk_.ReadFile("sorvik.log"), log);
    EXPECT_EQ(disk_.FileNames(), (std::set<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));
  }
}

TEST_F(VelmoxTest, WithoutCondensingTheLogStaysAndTheTemporaryFileGoes) {
  const std::string log = Log({Header("12-24-26", "10:00", "HUB1"), Detail("4")});
  WriteIni("LogFile=sorvik.log\r\nOutputFile=bulletin.ans\r\n");
  disk_.WriteFile("sorvik.log", log);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), log);
  EXPECT_EQ(disk_.FileNames(), (std::set<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));
  EXPECT_EQ(transcript_.substr(transcript_.rfind("Reading from")),
            "Reading from sorvik.log ... done.\nWriting to bulletin.ans ... done.\n");
}

TEST_F(VelmoxTest, AMessageEndingAtColumn80PutsDoneOnTheNextRow) {
  const std::string log_name(62, 'l');  // "Reading from " + 62 + " ... " = 80 columns
  WriteIni("LogFile=" + log_name + "\r\nOutputFile=b.ans\r\n");
  disk_.WriteFile(log_name, "x");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(transcript_.find("Reading from " + log_name + " ...\ndone.\nWriting to b.ans"), std::string::npos);
}

TEST_F(VelmoxTest, APathLongerThanARowStartsOnItsOwnRowAndWraps) {
  const std::string log_name(90, 'p');
  WriteIni("LogFile=" + log_name + "\r\nOutputFile=b.ans\r\n");
  disk_.WriteFile(log_name, "x");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(transcript_.find("Reading from\n" + std::string(80, 'p') + "\n" + std::string(10, 'p') + " ... done.\n"),
            std::string::npos);
}

TEST_F(VelmoxTest, AFailedFileOperationNamesItAndEndsTheRow) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=bulletin.ans\r\n", "CondenseLog=Yes\r\n");
  const std::string log = Log({Header("12-24-26", "10:00", "HUB1"), Detail("4")});
  disk_.WriteFile("sorvik.log", log);
  test::FaultyFileSystem fs(disk_);
  fs.set_hook([](test::Operation op, const std::string& path, int) {
    if (op == test::Operation::kCreate && path == "VELMOX.TMP") throw FileError("create", path, EACCES);
  });
  EXPECT_EQ(Run(fs), 1);
  EXPECT_EQ(transcript_.substr(transcript_.rfind("Reading from")), "Reading from sorvik.log ...\n");
  EXPECT_EQ(errors_, "Error: cannot create VELMOX.TMP: Permission denied\n");
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), log);
}

TEST_F(VelmoxTest, ABulletinInAMissingDirectoryStopsBeforeTheLogIsTouched) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=nodir/bulletin.ans\r\n", "CondenseLog=Yes\r\n");
  const std::string log = Log({Header("12-24-26", "10:00", "HUB1"), Detail("4")});
  disk_.WriteFile("sorvik.log", log);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(transcript_.substr(transcript_.rfind("Writing to")), "Writing to nodir/bulletin.ans ...\n");
  EXPECT_NE(errors_.find("nodir/bulletin.ans"), std::string::npos);
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), log);
  EXPECT_FALSE(disk_.ReadFile("VELMOX.TMP")) << "a failed run removes the condensed log it wrote";
}

// The files of a BBS that keeps working, and of other runs: the files a run
// replaces stay the BBS's, and a run never works on files another run has.
class LiveSystemTest : public VelmoxTest {
 protected:
  LiveSystemTest() {
    WriteIni("LogFile=sorvik.log\r\nOutputFile=bulletin.ans\r\n", "CondenseLog=Yes\r\n");
    disk_.WriteFile("sorvik.log", log_);
    disk_.WriteFile("bulletin.ans", "old bulletin");
  }
  // Nothing but the check's own effect: every file as it was.
  void ExpectNothingChanged() {
    EXPECT_EQ(disk_.ReadFile("sorvik.log"), log_);
    EXPECT_EQ(disk_.ReadFile("bulletin.ans"), "old bulletin");
  }
  const std::string log_ = Log({Header("12-24-26", "10:00", "HUB1"), Detail("4"), Header("12-24-26", "12:00", "HUB1")});
};

// Runs lock the directories of their files; a message names the first of
// the run's files that a locked directory holds.
TEST_F(LiveSystemTest, ADirectoryAnotherRunIsUsingStopsTheRunBeforeAnythingIsWritten) {
  disk_.AddDirectory("logs");
  disk_.AddDirectory("pub");
  disk_.WriteFile("logs/sorvik.log", log_);
  disk_.WriteFile("pub/bulletin.ans", "old bulletin");
  WriteIni("LogFile=logs/sorvik.log\r\nOutputFile=pub/bulletin.ans\r\n", "CondenseLog=Yes\r\n");
  const std::set<std::string> files{"VELMOX.INI", "bulletin.ans", "sorvik.log", "logs/sorvik.log", "pub/bulletin.ans"};
  for (auto [held, shown] : {std::pair{".", "VELMOX.TMP"}, {"logs", "logs/sorvik.log"}, {"pub", "pub/bulletin.ans"}}) {
    std::unique_ptr<FileLock> other_run = disk_.TryLock(held);
    ASSERT_TRUE(other_run);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(transcript_,
              kBanner + "Reading VELMOX.INI file ... -\nError: another Velmox run is using " + shown + ".\n");
    EXPECT_EQ(disk_.FileNames(), files);
    EXPECT_EQ(disk_.ReadFile("logs/sorvik.log"), log_);
  }
  EXPECT_EQ(Run(), 0);  // the locks went with the run that held them
}

// Another run goes from start to end between this run's finding of its files
// and its locking of their directories: a new file stands at the log's name
// (it condensed the log) or at the bulletin's (condensing off).  Once it
// holds the locks the run finds its files again, as often as it takes up to
// its third finding; the third time, it stops as at another run's lock,
// before anything is written.
TEST_F(LiveSystemTest, AFileReplacedBeforeTheLocksAreTakenIsFoundAgain) {
  const std::string condensed = Log({Header("12-24-26", "14:00", "HUB1"), Detail("7")});
  const struct {
    std::string file, condense, replacement;
  } cases[] = {{"sorvik.log", "Yes", condensed}, {"bulletin.ans", "No", "another run's bulletin"}};
  for (const auto& c : cases) {
    WriteIni("LogFile=sorvik.log\r\nOutputFile=bulletin.ans\r\n", "CondenseLog=" + c.condense + "\r\n");
    auto start = [&] {
      disk_.WriteFile("sorvik.log", log_);
      disk_.WriteFile("bulletin.ans", "old bulletin");
    };
    auto replace = [&] {
      disk_.Remove(c.file);
      disk_.WriteFile(c.file, c.replacement);
    };
    start();
    replace();
    ASSERT_EQ(Run(), 0) << errors_;
    const auto clean_log = disk_.ReadFile("sorvik.log"), clean_bulletin = disk_.ReadFile("bulletin.ans");
    for (int replaced : {1, 2, 3}) {
      SCOPED_TRACE(c.file + " replaced " + std::to_string(replaced) + " times");
      start();
      const auto log = disk_.ReadFile("sorvik.log"), bulletin = disk_.ReadFile("bulletin.ans");
      test::FaultyFileSystem fs(disk_);
      int locks = 0;
      fs.set_hook([&](test::Operation op, const std::string&, int) {
        if (op == test::Operation::kLock && locks++ < replaced) replace();
      });
      if (replaced < 3) {
        EXPECT_EQ(Run(fs), 0) << errors_;
        EXPECT_EQ(errors_, "");
        EXPECT_EQ(disk_.ReadFile("sorvik.log"), clean_log);
        EXPECT_EQ(disk_.ReadFile("bulletin.ans"), clean_bulletin);
      } else {
        EXPECT_EQ(Run(fs), 1);
        EXPECT_EQ(transcript_,
                  kBanner + "Reading VELMOX.INI file ... -\nError: another Velmox run is using " + c.file + ".\n");
        EXPECT_EQ(errors_, "");
        EXPECT_EQ(disk_.ReadFile(c.file), c.replacement);
        const bool log_replaced = c.file == "sorvik.log";
        EXPECT_EQ(disk_.ReadFile(log_replaced ? "bulletin.ans" : "sorvik.log"), log_replaced ? bulletin : log);
      }
      EXPECT_EQ(disk_.FileNames(), (std::set<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));
    }
  }
}

TEST_F(LiveSystemTest, TheBbssOwnerGroupModeAndAttributesAreKept) {
  for (const char* file : {"sorvik.log", "bulletin.ans"}) {
    disk_.SetOwner(file, 65534, 65533);
    disk_.SetMode(file, 0640);
    disk_.SetAttribute(file, "user.bbs", file);
  }
  EXPECT_EQ(Run(), 0) << errors_;
  for (const char* file : {"sorvik.log", "bulletin.ans"}) {
    std::optional<FileInfo> info = disk_.Stat(file);
    EXPECT_EQ(info->owner, 65534u) << file;
    EXPECT_EQ(info->group, 65533u) << file;
    EXPECT_EQ(info->mode, 0640u) << file;
    EXPECT_EQ(disk_.Attributes(file), (std::map<std::string, std::string>{{"user.bbs", file}})) << file;
  }
}

TEST_F(LiveSystemTest, AnOwnerThatCannotBeGivenLeavesTheFileAsItWas) {
  disk_.SetOwner("sorvik.log", 65534, 65534);
  disk_.set_owner_permitted(false);
  EXPECT_EQ(Run(), 1);
  // The cause follows, with the fix, in velmox-check's words.
  EXPECT_EQ(
      errors_,
      "Error: cannot give VELMOX.TMP the owner of sorvik.log: Operation not permitted\n"
      "velmox: sorvik.log: the log belongs to user65534:group65534, which velmox run as sysop cannot give the new "
      "file, so it stops there; run velmox as user65534, or as root, give the file to sysop: chown sysop:sysop "
      "sorvik.log\n");
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), log_);
}

TEST_F(LiveSystemTest, AFileWithOtherHardLinksIsNotReplaced) {
  for (const char* file : {"sorvik.log", "bulletin.ans"}) {
    disk_.AddHardLink(file, "second-name");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(errors_, std::string("Error: cannot replace ") + file + ": it has other hard links\n");
    EXPECT_EQ(transcript_.substr(transcript_.rfind("Reading")), "Reading VELMOX.INI file ... -\n") << file;
    ExpectNothingChanged();
    disk_.Remove("second-name");
  }
}

TEST_F(LiveSystemTest, NoTemporaryNameIsEverTheIniTheLogOrTheBulletin) {
  // The bulletin's temporary name is the log's, or the INI file's.
  disk_.WriteFile("BULL.velmox-new", log_);
  WriteIni("LogFile=BULL.velmox-new\r\nOutputFile=BULL\r\n", "CondenseLog=Yes\r\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(errors_, "Error: cannot create BULL.velmox-new: it is the log\n");
  EXPECT_EQ(disk_.ReadFile("BULL.velmox-new"), log_);

  disk_.WriteFile("cfg.velmox-new", "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=cfg\r\n");
  EXPECT_EQ(Run({"cfg.velmox-new"}), 1);
  EXPECT_EQ(disk_.ReadFile("cfg.velmox-new"), "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=cfg\r\n");
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), log_);
}

TEST_F(LiveSystemTest, TheIniFileIsNeverReplaced) {
  const std::string as_bulletin = "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=VELMOX.INI\r\n";
  disk_.WriteFile("VELMOX.INI", as_bulletin);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(errors_, "Error: cannot replace VELMOX.INI: it is the INI file\n");
  EXPECT_EQ(disk_.ReadFile("VELMOX.INI"), as_bulletin);
  // As the log, it is only read, unless condensing would replace it.
  const std::string as_log = "[Config]\r\nLogFile=VELMOX.INI\r\nOutputFile=bulletin.ans\r\n[Options]\r\nCondenseLog=";
  disk_.WriteFile("VELMOX.INI", as_log + "No\r\n");
  EXPECT_EQ(Run(), 0) << errors_;
  disk_.WriteFile("VELMOX.INI", as_log + "Yes\r\n");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(errors_, "Error: cannot replace VELMOX.INI: it is the INI file\n");
  EXPECT_EQ(disk_.ReadFile("VELMOX.INI"), as_log + "Yes\r\n");
}

TEST_F(LiveSystemTest, ALogMovedAwayDuringTheRunIsNotReplacedNorIsItsSuccessor) {
  test::FaultyFileSystem fs(disk_);
  fs.set_hook([&](test::Operation op, const std::string& path, int) {
    if (op == test::Operation::kCreate && path == "bulletin.ans.velmox-new" && !disk_.ReadFile("sorvik.log.1")) {
      disk_.Rename("sorvik.log", "sorvik.log.1");  // a log rotation
      disk_.WriteFile("sorvik.log", "a new log\r\n");
    }
  });
  EXPECT_EQ(Run(fs), 1);
  EXPECT_EQ(errors_,
            "Error: cannot replace sorvik.log: it is no longer the file that was read (another program moved it)\n");
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), "a new log\r\n");
  EXPECT_EQ(disk_.ReadFile("sorvik.log.1"), log_);
}

// Once the run has found its files, the directories of the log and the
// bulletin are renamed and others put in their place: every step works in
// the directories found, and nothing reaches the new ones.
TEST_F(LiveSystemTest, DirectoriesSwappedMidRunNeverLeadTheRunElsewhere) {
  disk_.AddDirectory("logs");
  disk_.AddDirectory("pub");
  disk_.WriteFile("logs/sorvik.log", log_);
  disk_.WriteFile("pub/bulletin.ans", "old bulletin");
  WriteIni("LogFile=logs/sorvik.log\r\nOutputFile=pub/bulletin.ans\r\n", "CondenseLog=Yes\r\n");
  test::FaultyFileSystem fs(disk_);
  bool swapped = false;
  fs.set_hook([&](test::Operation op, const std::string& path, int) {
    if (swapped || op != test::Operation::kRead || path != "logs/sorvik.log") return;
    swapped = true;
    for (const char* directory : {"logs", "pub"}) {
      disk_.RenameDirectory(directory, std::string(directory) + ".found");
      disk_.AddDirectory(directory);
      disk_.WriteFile(std::string(directory) + "/" + (directory == std::string("logs") ? "sorvik.log" : "bulletin.ans"),
                      "another file");
    }
  });
  EXPECT_EQ(Run(fs), 0) << errors_;
  ASSERT_TRUE(swapped);
  EXPECT_EQ(disk_.ReadFile("logs/sorvik.log"), "another file");
  EXPECT_EQ(disk_.ReadFile("pub/bulletin.ans"), "another file");
  EXPECT_NE(disk_.ReadFile("logs.found/sorvik.log"), log_) << "the log found was condensed";
  EXPECT_NE(disk_.ReadFile("pub.found/bulletin.ans"), "old bulletin") << "the bulletin found was written";
  EXPECT_EQ(disk_.FileNames(),
            (std::set<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log", "logs/sorvik.log", "pub/bulletin.ans",
                                   "logs.found/sorvik.log", "pub.found/bulletin.ans"}));
}

TEST_F(LiveSystemTest, ALeftoverTemporaryFileIsReplacedAndAnythingElseThereStopsTheRun) {
  disk_.WriteFile("VELMOX.TMP", "left by a run that was killed");
  disk_.WriteFile("bulletin.ans.velmox-new", "left by a run that was killed");
  EXPECT_EQ(Run(), 0) << errors_;
  EXPECT_EQ(disk_.FileNames(), (std::set<std::string>{"VELMOX.INI", "bulletin.ans", "sorvik.log"}));

  disk_.AddDirectory("VELMOX.TMP");
  disk_.WriteFile("sorvik.log", log_);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(errors_, "Error: cannot create VELMOX.TMP: Is a directory\n");
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), log_);
}

}  // namespace
}  // namespace velmox

namespace velmox {
namespace {

// Every case of the check table: velmox stops exactly where velmox-check
// says it would; each stop keeps its console message, and standard error
// then names the cause.
TEST_F(VelmoxTest, TheCasesOfTheCheckTable) {
  for (const test::CheckCase& c : test::CheckCases()) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem disk;
    if (!c.ini.empty()) disk.WriteFile("VELMOX.INI", c.ini);
    disk.WriteFile("sorvik.log", test::kCleanLog);
    for (const test::DiskChange& change : c.set_up) test::Apply(change, disk);
    EXPECT_EQ(Run(disk), c.status == 1 || c.status == 2 ? 1 : 0);
    ASSERT_GE(transcript_.size(), c.console_ends.size());
    EXPECT_EQ(transcript_.substr(transcript_.size() - c.console_ends.size()), c.console_ends);
    EXPECT_EQ(errors_, test::InDirectory(c.velmox_errors, "/work"));
  }
}

// Names that differ only in letter case are one file, on a disk that keeps
// case and on one that folds it and shows one file another inode under each
// spelling (FAT under FUSE): each setup stops the run, every file as it was,
// none deleted.
TEST_F(VelmoxTest, TheCaseFoldingTable) {
  for (MemoryFileSystem::Case names : {MemoryFileSystem::Case::kKept, MemoryFileSystem::Case::kFolded}) {
    for (const test::CheckCase& c : test::CaseFoldingCases()) {
      SCOPED_TRACE(c.name + (names == MemoryFileSystem::Case::kFolded ? ", case folded" : ""));
      MemoryFileSystem disk(names);
      disk.WriteFile(c.ini_name, c.ini);
      disk.WriteFile("sorvik.log", test::kCleanLog);
      for (const test::DiskChange& change : c.set_up) test::Apply(change, disk);
      std::map<std::string, std::string> before;
      for (const std::string& name : disk.FileNames()) before[name] = *disk.ReadFile(name);
      EXPECT_EQ(Run(disk, {c.ini_name}), 1);
      std::map<std::string, std::string> after;
      for (const std::string& name : disk.FileNames()) after[name] = *disk.ReadFile(name);
      EXPECT_EQ(after, before);
      ASSERT_GE(transcript_.size(), c.console_ends.size());
      EXPECT_EQ(transcript_.substr(transcript_.size() - c.console_ends.size()), c.console_ends);
      EXPECT_EQ(errors_, test::InDirectory(c.velmox_errors, "/work"));
    }
  }
}

// A FAT disk without modes (setting one fails with ENOSYS, as under FUSE):
// every file shows 0700, but the bulletin shows `bulletin_mode`.
void NoModes(MemoryFileSystem& disk, std::uint32_t bulletin_mode) {
  disk.set_file_system_type(0x4D44);
  disk.set_modes_refused(ENOSYS, 0700);
  disk.SetMode("sorvik.log", 0700);
  disk.WriteFile("bulletin.pcb", "old");
  disk.SetMode("bulletin.pcb", bulletin_mode);
}

// A file system whose leases may miss a writer leaves the log as it is, and
// one without modes stops a run before a rename only where the new file
// would not show the old one's mode: velmox-check says the same first.
TEST_F(VelmoxTest, TheFileSystemsKindAsTheRunAndTheCheckMeetIt) {
  struct Case {
    std::string name;
    std::function<void(MemoryFileSystem&)> set_up;
    int status;
    std::string row;                    // the run's last row
    std::string errors;                 // what it says on standard error
    std::vector<std::string> findings;  // velmox-check's, but for its last line
  };
  const std::string order = "FUSE file system: writers through other names or other machines are not seen";
  const std::string no_modes =
      "its file system has no permissions of its own, and a new file there shows 0700 where bulletin.pcb shows 0644";
  const Case cases[] = {
      {"FUSE",
       [](MemoryFileSystem& d) { d.set_file_system_type(0x65735546); },
       0,
       "Condensing log file ... cannot keep the BBS's order here (" + order + "); log left as it is.\n",
       "velmox: sorvik.log is left as it is: velmox cannot keep the BBS's order here (" + order +
           "); to condense it, keep the log on a local file system, or set CondenseLog=No.\n",
       {"sorvik.log: warning: condensing would leave the log as it is: velmox cannot keep the BBS's order here (" +
        order + "); to condense it, keep the log on a local file system, or set CondenseLog=No"}},
      {"no modes, and the files show what a new one does",
       [](MemoryFileSystem& d) { NoModes(d, 0700); },
       0,
       "Condensing log file ... done.\n",
       "",
       {}},
      {"no modes, and the bulletin shows another",
       [](MemoryFileSystem& d) { NoModes(d, 0644); },
       1,
       "Writing to bulletin.pcb ... \\\n",
       "Error: cannot give bulletin.pcb.velmox-new the permissions of bulletin.pcb: Function not implemented: " +
           no_modes + "\nvelmox: bulletin.pcb: the bulletin: " + no_modes +
           ", so velmox stops before it replaces it; give it what new files there show, or set OutputFile to a file "
           "elsewhere\n",
       {"! bulletin.pcb: error: the bulletin: " + no_modes +
        ", so velmox stops before it replaces it; give it what new files there show, or set OutputFile to a file "
        "elsewhere"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem disk;
    disk.WriteFile("VELMOX.INI", test::CleanIni());
    disk.WriteFile("sorvik.log", test::kCleanLog);
    c.set_up(disk);
    SetupCheck check = CheckSetup(disk, "VELMOX.INI");
    std::vector<std::string> findings;
    for (const Finding& f : check.findings) findings.push_back((f.stops_run ? "! " : "") + FormatFinding(f));
    EXPECT_EQ(findings, c.findings);
    EXPECT_EQ(check.ExitStatus() == 1, c.status == 1);
    const std::optional<std::string> bulletin = disk.ReadFile("bulletin.pcb");
    EXPECT_EQ(Run(disk), c.status);
    // The rows as they stand, wherever the console broke them.
    std::string rows = transcript_, row = c.row;
    std::replace(rows.begin(), rows.end(), '\n', ' ');
    std::replace(row.begin(), row.end(), '\n', ' ');
    EXPECT_TRUE(rows.ends_with(row)) << transcript_;
    EXPECT_EQ(errors_, c.errors);
    EXPECT_EQ(disk.ReadFile("sorvik.log") == test::kCleanLog, c.row.find("done.") == std::string::npos);
    if (c.status == 1) {
      EXPECT_EQ(disk.ReadFile("bulletin.pcb"), bulletin);
    }
    EXPECT_FALSE(disk.ReadFile("VELMOX.TMP"));
  }
}

TEST_F(VelmoxTest, AnUnreadableLogIsNotPresentForTheSystemsReason) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=b.pcb\r\n");
  disk_.WriteFile("sorvik.log", Log({Header("12-24-26", "10:00", "HUB1")}));
  // The console says nothing false: the log is there.  Too many open files
  // is no permission problem.
  for (const auto& [error, reason] : {std::pair{EACCES, "Permission denied"}, {EMFILE, "Too many open files"}}) {
    test::FaultyFileSystem fs(disk_);
    fs.set_hook([error = error](test::Operation op, const std::string& path, int) {
      if (op == test::Operation::kOpen && path == "sorvik.log") throw FileError("open", path, error);
    });
    EXPECT_EQ(Run(fs), 1);
    EXPECT_EQ(transcript_.substr(transcript_.rfind("Error")), "Error: Log file sorvik.log cannot be read.\n");
    EXPECT_EQ(errors_,
              std::string("velmox: sorvik.log: the log cannot be read: ") + reason + " (looked for in /work)\n");
  }
}

// A path written for DOS names one file of that name on Linux: the run does
// what it was told, and says what it did.
TEST_F(VelmoxTest, ADosOutputFileIsWrittenAndWarnedOf) {
  if (kDosPathsAreNative) GTEST_SKIP() << "a DOS path is a path on this system";
  WriteIni("LogFile=sorvik.log\r\nOutputFile=C:\\BBS\\GEN\\MAILRUNS.PCB\r\n");
  disk_.WriteFile("sorvik.log", Log({Header("12-24-26", "10:00", "HUB1"), Detail("4")}));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(disk_.ReadFile("C:\\BBS\\GEN\\MAILRUNS.PCB"));
  EXPECT_EQ(errors_,
            "velmox: warning: OutputFile C:\\BBS\\GEN\\MAILRUNS.PCB looks like a DOS path; Linux takes it as one file "
            "name in the current directory\n");
}

// An OutputFile that is a directory stops the bulletin phase before its
// first Spinner step, with nothing written.
TEST_F(VelmoxTest, ADirectoryAsOutputFileFailsAtOnce) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=pub\r\n", "CondenseLog=Yes\r\n");
  const std::string log = Log({Header("12-24-26", "10:00", "HUB1"), Detail("4")});
  disk_.WriteFile("sorvik.log", log);
  disk_.AddDirectory("pub");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(transcript_.substr(transcript_.rfind("Writing to")), "Writing to pub ...\n");
  EXPECT_EQ(errors_, "Error: cannot write pub: Is a directory\n");
  EXPECT_EQ(disk_.FileNames(), (std::set<std::string>{"VELMOX.INI", "sorvik.log"}));
  EXPECT_EQ(disk_.ReadFile("sorvik.log"), log);
}

// The INI file another account could change decides nothing.
TEST_F(VelmoxTest, AnIniFileOthersMayChangeIsRefusedBeforeAnythingIsRead) {
  WriteIni("LogFile=sorvik.log\r\nOutputFile=b.pcb\r\n");
  disk_.WriteFile("sorvik.log", Log({Header("12-24-26", "10:00", "HUB1"), Detail("4")}));
  // The fix names only what is not yet this account's.
  const std::string run_as = "; run Velmox as the account that owns the BBS's files, or ";
  struct {
    std::function<void()> change;
    std::string reason;
  } cases[] = {
      {[&] { disk_.SetMode("VELMOX.INI", 0664); },
       "group sysop may write it; let only its owner write it (" + OwnerOnlyWriteFix("/work/VELMOX.INI", false) + ")"},
      {[&] { disk_.SetMode("VELMOX.INI", 0646); },
       "others may write it; let only its owner write it (" + OwnerOnlyWriteFix("/work/VELMOX.INI", false) + ")"},
      {[&] { disk_.SetOwner("VELMOX.INI", 65534, 65534); }, "it belongs to user65534" + run_as + "make the file yours"},
      {[&] { disk_.AddDirectory(".", 0777); },
       "group sysop may write the directory /work; let only its owner write it (" + OwnerOnlyWriteFix("/work", true) +
           ")"},
      {[&] { disk_.AddDirectory(".", 0757); },
       "others may write the directory /work; let only its owner write it (" + OwnerOnlyWriteFix("/work", true) + ")"},
      {[&] { disk_.AddDirectory(".", 0755, 65534, 65534); },
       "the directory /work belongs to user65534" + run_as + "make the directory /work yours"},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(Run(), 1) << c.reason;
    EXPECT_EQ(transcript_, kBanner) << c.reason;
    EXPECT_EQ(errors_, "Error: cannot use VELMOX.INI: " + c.reason + ".\n");
    EXPECT_EQ(disk_.FileNames(), (std::set<std::string>{"VELMOX.INI", "sorvik.log"}));
    disk_.SetMode("VELMOX.INI", 0644);
    disk_.SetOwner("VELMOX.INI", MemoryFileSystem::kUser, MemoryFileSystem::kGroup);
    disk_.AddDirectory(".");
  }
  disk_.AddDirectory(".", 01777);  // sticky: only a file's owner may rename it
  EXPECT_EQ(Run(), 0) << errors_;
}

}  // namespace
}  // namespace velmox
