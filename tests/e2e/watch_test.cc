// velmox-report --check and --prometheus, the real binary, as the monitoring
// systems meet it: the plugin's status and exit codes, UNKNOWN for what
// stops it (a time limit included, the log held by a lease), the metrics
// file replaced whole, Prometheus's own promtool reading it without a lint
// warning, and a real node_exporter serving it; and who may read whose INI
// file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "support/account.h"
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

// NORTHHUB's newest run 12-24-26 10:00, \x99STNET's (ÖSTNET in code page
// 437) 12-20-26 08:30; QUIET never runs.
const char kIni[] = "[Config]\r\nLogFile=sorvik.log\r\nHub1Token=NORTHHUB\r\nHub2Token=\x99STNET\r\n";

std::string WatchLog() {
  return Log({Header("12-20-26", "08:30", "\x99STNET"), Detail("3"), Header("12-24-26", "10:00", "NORTHHUB"),
              Detail("5"), Header("12-24-26", "10:00", "NORTHHUB", true), Detail("2")});
}

class WatchTest : public velmox::test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    Write("VELMOX.INI", kIni);
    Write("sorvik.log", WatchLog());
  }
  // In the time zone UTC, whatever the machine's, so that the ages are the
  // same everywhere.
  ProcessOutcome Report(const std::vector<std::string>& arguments, const std::function<void()>& also = {}) {
    return Process(VELMOX_REPORT_BINARY, dir_, arguments,
                   [also] {
                     ::setenv("TZ", "UTC0", 1);
                     if (also) also();
                   })
        .Wait();
  }
};

TEST_F(WatchTest, CheckStatusLinesAndExitCodes) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string line;  // the status line's start
  } cases[] = {
      {{"--check", "--now", "2026-12-21 08:30"},
       0,
       "VELMOX OK - 2 hubs ran lately; the quietest, \xC3\x96STNET, for 1d 0h | 'NORTHHUB age'=0s;172800;345600;0 "
       "'NORTHHUB runs'=1c;;;0 '_STNET age'=86400s;172800;345600;0 '_STNET runs'=1c;;;0\n"},
      {{"--check", "--now=2026-12-23 10:00"}, 1, "VELMOX WARNING - \xC3\x96STNET quiet for 3d 1h |"},
      {{"--check", "--now", "2026-12-23 10:00", "-w", "1d", "-c", "3d"},
       2,
       "VELMOX CRITICAL - \xC3\x96STNET quiet for 3d 1h |"},
      {{"--check", "--now", "2026-12-24 10:00", "-w", "1d", "-c", "~:90000", "--hub", "NORTHHUB"},
       0,
       "VELMOX OK - 1 hub ran lately; the quietest, NORTHHUB, for 0m | 'NORTHHUB age'=0s;86400;~:90000;0"},
      {{"--check", "--hub", "QUIET"}, 2, "VELMOX CRITICAL - QUIET has no run | 'QUIET age'=U;172800;345600;0"},
      {{"--check", "-w", "3x"}, 3, "VELMOX UNKNOWN - -w 3x: not an age"},
      {{"--check", "--now", "yesterday"}, 3, "VELMOX UNKNOWN - --now yesterday: not a time"},
      {{"--check", "--csv"}, 3, "VELMOX UNKNOWN - --csv, --json, --html, --check and --prometheus: choose one"},
      {{"missing.ini", "--check"}, 3, "VELMOX UNKNOWN - cannot read the INI file missing.ini: it does not exist"},
      {{"nolog.ini", "--check"}, 3, "VELMOX UNKNOWN - cannot read the log gone.log: it does not exist"},
  };
  Write("nolog.ini", "[Config]\r\nLogFile=gone.log\r\n");
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    ProcessOutcome run = Report(c.arguments);
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.out;
    EXPECT_EQ(run.out.rfind(c.line, 0), 0u) << shown << "\n" << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << shown << ": one line";
    EXPECT_EQ(run.err, "") << shown;
  }
  // -V is --version, as the plugins have it.
  ProcessOutcome version = Report({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "velmox-report (Velmox) 1.00\n");
  EXPECT_EQ(Report({"--check", "-V"}).out, version.out);
  EXPECT_EQ(Report({"--check", "--help"}).status, 0);
}

// The time limit, held at a step: a run that waits on a FIFO nobody writes
// (as a check waits on a disk that does not answer) ends when the limit
// passes, with the status line and status the limit was given.
TEST_F(WatchTest, ATimeLimitThatPassesEndsTheRun) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ProcessOutcome run = Process(dir_, [this] {
                         velmox::ArmTimeLimit(1, "VELMOX UNKNOWN - no answer within 1 s\n", 3);
                         int never = ::open((dir_ / "fifo").c_str(), O_RDONLY);
                         return never >= 0 ? 0 : 1;
                       }).Wait();
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "VELMOX UNKNOWN - no answer within 1 s\n");
  // The option itself: a limit the check keeps.
  ProcessOutcome check = Report({"--check", "-t", "30", "--now", "2026-12-21 08:30"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(Report({"--check", "-t", "soon"}).out.rfind("VELMOX UNKNOWN - -t soon: not a time limit", 0), 0u);
}

TEST_F(WatchTest, MetricsFileReplacedWholeForAllToRead) {
  // An old file of mode 0600, a umask that would keep a new one to its owner.
  Write("velmox.prom", "old");
  ::chmod((dir_ / "velmox.prom").c_str(), 0600);
  ProcessOutcome run = Report({"--prometheus", "velmox.prom"}, [] { ::umask(077); });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  std::string metrics = Read("velmox.prom");
  EXPECT_NE(metrics.find("velmox_hub_runs_total{hub=\"\xC3\x96STNET\"} 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("velmox_hub_last_run_timestamp_seconds{hub=\"NORTHHUB\"} 1798106400\n"), std::string::npos)
      << "12-24-26 10:00 UTC\n"
      << metrics;
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "velmox.prom").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "sorvik.log", "velmox.prom"})) << "nothing left";
  // Standard output the same; a name node_exporter does not read, a warning.
  EXPECT_EQ(Report({"--prometheus", "-"}).out, metrics);
  ProcessOutcome txt = Report({"--prometheus", "velmox.txt"});
  EXPECT_EQ(txt.status, 0);
  EXPECT_EQ(txt.err,
            "velmox-report: warning: velmox.txt: node_exporter's textfile collector reads only files whose names "
            "end in .prom\n");
  // A directory that is not there: status 1, the failure named, nothing made.
  ProcessOutcome missing = Report({"--prometheus", "no/such/velmox.prom"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no/such"), std::string::npos) << missing.err;
  fs::remove(dir_ / "velmox.txt");
  EXPECT_EQ(Files(), (std::vector<std::string>{"VELMOX.INI", "sorvik.log", "velmox.prom"}));
}

TEST_F(WatchTest, PromtoolFindsNothingToSay) {
  std::string promtool = velmox::test::FindProgram({"promtool"});
  if (promtool.empty()) GTEST_SKIP() << "no promtool on PATH (Debian package prometheus): the metrics are not linted";
  ASSERT_EQ(Report({"--prometheus", "velmox.prom"}).status, 0);
  ProcessOutcome lint = Process(promtool, dir_, {"check", "metrics"}, [this] {
                          int in = ::open((dir_ / "velmox.prom").c_str(), O_RDONLY);
                          ::dup2(in, 0);
                        }).Wait();
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out + lint.err, "") << "no lint warning";
}

// A port on 127.0.0.1 that nothing listens on now.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    return -1;
  }
  ::close(s);
  return ntohs(address.sin_port);
}

// GET /metrics from 127.0.0.1:port; empty when nothing answers.
std::string Scrape(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string response;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[65536];
      for (ssize_t got; (got = ::read(s, buffer, sizeof buffer)) > 0;) response.append(buffer, buffer + got);
    }
  }
  ::close(s);
  return response;
}

TEST_F(WatchTest, NodeExporterServesTheMetrics) {
  std::string exporter = velmox::test::FindProgram({"prometheus-node-exporter", "node_exporter"});
  if (exporter.empty()) {
    GTEST_SKIP() << "no prometheus-node-exporter on PATH: the metrics are not served here";
  }
  fs::create_directory(dir_ / "textfile");
  ASSERT_EQ(Report({"--prometheus", "textfile/velmox.prom"}).status, 0);
  int port = FreePort();
  ASSERT_GT(port, 0);
  Process server(exporter, dir_,
                 {"--collector.disable-defaults", "--collector.textfile",
                  "--collector.textfile.directory=" + (dir_ / "textfile").string(),
                  "--web.listen-address=127.0.0.1:" + std::to_string(port)});
  std::string metrics;
  // Until it listens: at most 100 tries, 5 s.
  for (int i = 0; i < 100 && metrics.empty() && velmox::test::Running(server.pid()); ++i) {
    metrics = Scrape(port);
    if (metrics.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(server.pid(), SIGTERM);
  ProcessOutcome ended = server.Wait();
  ASSERT_FALSE(metrics.empty()) << "node_exporter did not answer: " << ended.err;
  EXPECT_NE(metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\nvelmox_hub_runs_total{hub=\"\xC3\x96STNET\"} 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\nvelmox_hub_messages_imported_total{hub=\"NORTHHUB\"} 5\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\nvelmox_hub_messages_exported_total{hub=\"NORTHHUB\"} 2\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\nvelmox_hub_last_run_timestamp_seconds{hub=\"NORTHHUB\"} 1.7981064e+09\n"),
            std::string::npos)
      << metrics;
}

// A monitoring account in the BBS's group reads the BBS's INI file, which
// it could not change; root does not, and is told how to run it instead.
TEST_F(WatchTest, WhoMayReadWhoseIniFile) {
  if (!velmox::test::IsRoot()) GTEST_SKIP() << "needs root to make files of another account";
  ::chmod(dir_.c_str(), 0755);
  for (const char* name : {"VELMOX.INI", "sorvik.log"}) {
    ASSERT_TRUE(velmox::test::GiveTo(dir_ / name, velmox::test::kNobody, velmox::test::kNogroup));
    ::chmod((dir_ / name).c_str(), 0644);
  }
  ProcessOutcome as_root = Report({"--check"});
  EXPECT_EQ(as_root.status, 3);
  EXPECT_EQ(as_root.out,
            "VELMOX UNKNOWN - cannot use VELMOX.INI: it belongs to nobody; as root, velmox-report reads only an INI "
            "file that no other account can change: run it as the BBS's account (runuser -u nobody -- velmox-report "
            "--check)\n");
  // An account of its own (not the INI file's owner) reads it.
  ProcessOutcome monitor = Report({"--check", "--now", "2026-12-21 08:30"}, velmox::test::AsAccount(65533, 65534));
  EXPECT_EQ(monitor.status, 0) << monitor.out << monitor.err;
  EXPECT_EQ(monitor.out.rfind("VELMOX OK - 2 hubs", 0), 0u) << monitor.out;
}

}  // namespace
