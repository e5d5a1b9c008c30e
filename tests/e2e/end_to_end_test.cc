// Runs the real velmox binary in a scratch directory and compares whole files
// byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::Example;
using velmox::test::ReadWholeFile;
using velmox::test::WriteWholeFile;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class EndToEndTest : public velmox::test::ScratchDirectoryTest {
 protected:
  // Runs velmox in the scratch directory with stdout and stderr in files.
  Outcome Run(const std::vector<std::string>& arguments = {}) {
    velmox::test::ProcessOutcome run = velmox::test::Process(VELMOX_BINARY, dir_, arguments).Wait();
    return Outcome{run.status, run.out, run.err};
  }
  void CopyExample() {
    for (const char* name : {"VELMOX.INI", "sorvik.log"}) velmox::test::CopyExample(name, dir_ / name);
  }
};

using velmox::test::kBanner;

TEST_F(EndToEndTest, TheExampleRun) {
  CopyExample();
  Outcome run = Run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ReadWholeFile(Example("expected/transcript.txt")));
  EXPECT_EQ(ReadWholeFile(dir_ / "bulletin.pcb"), ReadWholeFile(Example("expected/bulletin.pcb")));
  EXPECT_EQ(ReadWholeFile(dir_ / "sorvik.log"), ReadWholeFile(Example("expected/sorvik.log")));
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.pcb", "sorvik.log"}));

  // Condensing a condensed log changes nothing.
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(ReadWholeFile(dir_ / "sorvik.log"), ReadWholeFile(Example("expected/sorvik.log")));
  EXPECT_EQ(ReadWholeFile(dir_ / "bulletin.pcb"), ReadWholeFile(Example("expected/bulletin.pcb")));
}

// The BBS is still exchanging mail with a hub when Velmox condenses the log,
// and goes on writing that session's lines afterwards.
TEST_F(EndToEndTest, AMailSessionStillGoingWhenTheLogIsCondensedIsOneRunNextTime) {
  using velmox::test::Detail;
  using velmox::test::Header;
  using velmox::test::Log;
  const std::string ini =
      "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\nHub1Token=NORTHHUB\r\nHub2Token=DOSNET\r\n"
      "[Options]\r\nCondenseLog=Yes\r\n";
  const std::string before = Log({Header("12-23-26", "01:00", "DOSNET"), Detail("2"),
                                  Header("12-23-26", "02:15", "NORTHHUB"), Detail("5")});
  const std::string after = Log({Detail("7"), Header("12-23-26", "02:20", "NORTHHUB", true), Detail("3")});

  // What one run finds when it sees the whole session at once.
  WriteWholeFile(dir_ / "VELMOX.INI", ini);
  WriteWholeFile(dir_ / "sorvik.log", before + after);
  ASSERT_EQ(Run().status, 0);
  const std::string whole_bulletin = ReadWholeFile(dir_ / "bulletin.pcb");
  const std::string whole_log = ReadWholeFile(dir_ / "sorvik.log");
  EXPECT_NE(whole_bulletin.find("    12  @X7F\xDD@X78\xDE@X09     3  "), std::string::npos);  // 5 + 7 in, 3 out

  // Condensed in the middle of the session, then continued.
  Empty();
  WriteWholeFile(dir_ / "VELMOX.INI", ini);
  WriteWholeFile(dir_ / "sorvik.log", before);
  ASSERT_EQ(Run().status, 0);
  WriteWholeFile(dir_ / "sorvik.log", ReadWholeFile(dir_ / "sorvik.log") + after);
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(ReadWholeFile(dir_ / "bulletin.pcb"), whole_bulletin);
  EXPECT_EQ(ReadWholeFile(dir_ / "sorvik.log"), whole_log);
}

TEST_F(EndToEndTest, TheFourChecks) {
  Outcome no_ini = Run();
  EXPECT_EQ(no_ini.status, 1);
  EXPECT_EQ(no_ini.out, kBanner + "Error: Initialization file VELMOX.INI does not exist.\n");
  EXPECT_TRUE(Files().empty());

  WriteWholeFile(dir_ / "velmox.ini", "[Config]\r\n");
  Outcome no_log_key = Run({"  velmox.ini"});
  EXPECT_EQ(no_log_key.status, 1);
  EXPECT_EQ(no_log_key.out,
            kBanner + "Reading VELMOX.INI file ... /Sorry, you must specify 'LogFile' in the VELMOX.INI\n file ...\n");

  WriteWholeFile(dir_ / "velmox.ini", "[Config]\r\nLogFile=sorvik.log\r\n");
  WriteWholeFile(dir_ / "sorvik.log", "");
  Outcome no_log = Run({"velmox.ini"});
  EXPECT_EQ(no_log.status, 1);
  EXPECT_EQ(no_log.out, kBanner + "Reading VELMOX.INI file ... /\n\nError: Log file sorvik.log does not exist.\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"velmox.ini"});

  WriteWholeFile(dir_ / "sorvik.log", "x");
  Outcome no_output = Run({"velmox.ini"});
  EXPECT_EQ(no_output.status, 1);
  EXPECT_EQ(no_output.out, kBanner +
                               "Reading VELMOX.INI file ... -Sorry, you must specify 'OutputFile' in the\n"
                               "VELMOX.INI file ...\n");
  // Each stop names its cause on standard error, in velmox-check's words,
  // the INI file as typed.
  EXPECT_EQ(no_ini.err, "velmox: VELMOX.INI: does not exist (looked for in " + dir_.string() + ")\n");
  EXPECT_EQ(no_log_key.err,
            "velmox: velmox.ini: no LogFile: velmox stops; [Config] has no line that begins with LogFile= and a "
            "value; write LogFile= under [Config], at the very start of a line\n");
  EXPECT_EQ(no_log.err,
            "velmox: sorvik.log: the log was empty and has been deleted (looked for in " + dir_.string() + ")\n");
  EXPECT_EQ(no_output.err,
            "velmox: velmox.ini: no OutputFile: velmox stops; [Config] has no line that begins with OutputFile= and "
            "a value; write OutputFile= under [Config], at the very start of a line\n");
}

TEST_F(EndToEndTest, ALinkedBulletinMayNotBeTheLog) {
  CopyExample();
  fs::create_symlink("sorvik.log", dir_ / "bulletin.pcb");
  Outcome run = Run();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Error: LogFile, OutputFile and VELMOX.TMP must be three different files.\n"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(dir_ / "sorvik.log"), ReadWholeFile(Example("sorvik.log")));
}

TEST_F(EndToEndTest, AFailureNamesTheFileAndLeavesTheLog) {
  CopyExample();
  fs::create_directory(dir_ / "VELMOX.TMP");  // the condensed log cannot be created
  Outcome run = Run();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: cannot create VELMOX.TMP: Is a directory\n");
  EXPECT_EQ(run.out.substr(run.out.rfind("Reading from")), "Reading from sorvik.log ...\n");
  EXPECT_EQ(ReadWholeFile(dir_ / "sorvik.log"), ReadWholeFile(Example("sorvik.log")));
}

TEST_F(EndToEndTest, ABulletinInAMissingDirectory) {
  CopyExample();
  std::string ini = ReadWholeFile(dir_ / "VELMOX.INI");
  ini.replace(ini.find("OutputFile=bulletin.pcb"), 23, "OutputFile=nowhere/bulletin.pcb");
  WriteWholeFile(dir_ / "VELMOX.INI", ini);
  Outcome run = Run();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("nowhere/bulletin.pcb"), std::string::npos);
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(dir_ / "sorvik.log"), ReadWholeFile(Example("sorvik.log")));
}

// A log on another file system than the current directory (a tmpfs) is
// replaced by a copy made beside it.
TEST_F(EndToEndTest, ALogOnAnotherFileSystem) {
  struct stat here, shm;
  if (::stat(dir_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  std::string pattern = "/dev/shm/velmox-log-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  fs::path log_dir = pattern;
  CopyExample();
  fs::copy_file(dir_ / "sorvik.log", log_dir / "sorvik.log");
  fs::remove(dir_ / "sorvik.log");
  std::string ini = ReadWholeFile(dir_ / "VELMOX.INI");
  ini.replace(ini.find("LogFile=sorvik.log"), 18, "LogFile=" + (log_dir / "sorvik.log").string());
  WriteWholeFile(dir_ / "VELMOX.INI", ini);

  Outcome run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadWholeFile(log_dir / "sorvik.log"), ReadWholeFile(Example("expected/sorvik.log")));
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "bulletin.pcb"}));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(log_dir)) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"sorvik.log"});
  fs::remove_all(log_dir);
}

}  // namespace
