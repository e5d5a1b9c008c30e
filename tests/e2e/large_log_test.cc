// A log past 4 GiB, as a busy board's grows over the years, read, condensed
// and replaced by the real program: offsets past 2 and 4 GiB must hold on a
// 32-bit machine too.  The log is sparse (its holes read as NULs, which the
// reading drops), so the test costs no disk: runs at the start, runs after
// the 4 GiB mark and runs at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/log_lines.h"
#include "support/process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using velmox::test::Detail;
using velmox::test::Header;
using velmox::test::Log;
using velmox::test::Process;
using velmox::test::ProcessOutcome;
using velmox::test::ReadWholeFile;
using velmox::test::WriteWholeFile;

constexpr off_t kGiB = off_t{1} << 30;

// Runs of three hubs on one day, `first` minutes after midnight and on, an
// hour apart.
std::string Runs(int first, int count) {
  std::vector<std::string> lines;
  const char* hubs[] = {"NORTHHUB", "DOSNET", "SKYHUB"};
  for (int r = 0; r < count; ++r) {
    int minutes = first + 61 * r;
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", minutes / 60 % 24, minutes % 60);
    const char* hub = hubs[r % 3];
    for (const std::string& line : {Header("12-24-26", time, hub), Detail(std::to_string(r + 1)),
                                    Header("12-24-26", time, hub, true), Detail(std::to_string(2 * r + 3))}) {
      lines.push_back(line);
    }
  }
  return Log(lines);
}

// The log: `parts` written at `at` offsets, holes between them.
void WriteSparse(const fs::path& path, const std::vector<std::pair<off_t, std::string>>& parts) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [at, bytes] : parts) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
}

class LargeLogTest : public velmox::test::ScratchDirectoryTest {};

TEST_F(LargeLogTest, ALogPast4GiBGivesTheBulletinAndCondensedLogOfTheSameLinesWithoutTheHoles) {
  const std::string start = Runs(0, 6), after_4_gib = Runs(400, 6), end = Runs(800, 5);
  // The same lines with holes of 1 MiB: what the reading makes of them is the
  // same, as NULs are dropped.
  const off_t kSmall = off_t{1} << 20;
  const std::vector<std::pair<off_t, std::string>> small = {
      {0, start}, {kSmall, "\r\n" + after_4_gib}, {3 * kSmall, "\r\n" + end}};
  const std::vector<std::pair<off_t, std::string>> large = {
      {0, start}, {4 * kGiB + 4096, "\r\n" + after_4_gib}, {5 * kGiB - 17, "\r\n" + end}};
  struct Result {
    ProcessOutcome run;
    std::string bulletin, log;
    off_t size_before = 0;
  };
  auto run = [&](const std::vector<std::pair<off_t, std::string>>& parts, bool condense) {
    fs::path dir = dir_ / (std::to_string(parts[1].first) + (condense ? "-on" : "-off"));
    fs::create_directory(dir);
    WriteWholeFile(dir / "VELMOX.INI", std::string("[Config]\r\nLogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\n") +
                                           "Hub1Token=NORTHHUB\r\nHub2Token=DOSNET\r\nHub3Token=SKYHUB\r\n" +
                                           "[Options]\r\nNumRuns=20\r\nCondenseLog=" + (condense ? "Yes" : "No") +
                                           "\r\n");
    WriteSparse(dir / "sorvik.log", parts);
    Result result;
    result.size_before = static_cast<off_t>(fs::file_size(dir / "sorvik.log"));
    result.run = Process(VELMOX_BINARY, dir, {}).Wait();
    result.bulletin = ReadWholeFile(dir / "bulletin.pcb");
    // A log not condensed stays as it was (its size tells, without reading
    // gigabytes of holes); a condensed one is small, and compared whole.
    if (condense) {
      result.log = ReadWholeFile(dir / "sorvik.log");
    } else {
      EXPECT_EQ(static_cast<off_t>(fs::file_size(dir / "sorvik.log")), result.size_before);
    }
    fs::remove_all(dir);
    return result;
  };
  for (bool condense : {false, true}) {
    Result expected = run(small, condense), got = run(large, condense);
    ASSERT_EQ(expected.run.status, 0) << expected.run.err;
    EXPECT_GT(got.size_before, 5 * kGiB);
    EXPECT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(got.run.err, expected.run.err);
    EXPECT_EQ(got.run.out, expected.run.out);
    EXPECT_EQ(got.bulletin, expected.bulletin);
    EXPECT_EQ(got.log, expected.log);
    // Memory does not grow with the log: the large log's run stays within
    // 2 MiB of the small one's (under qemu-user both include qemu's own).
    EXPECT_LE(got.run.peak_kib, expected.run.peak_kib + 2048) << "condensing " << condense;
  }
}

}  // namespace
