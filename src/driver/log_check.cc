#include "driver/log_check.h"

#include <set>

#include "log/log_phase.h"
#include "log/scan.h"
#include "platform/line_ends.h"
#include "platform/progress.h"
#include "platform/text_reader.h"
#include "platform/writers.h"
#include "text/cp437.h"
#include "text/text.h"

namespace velmox {

namespace {

// A log read through it has its line ends spotted on the way.
class LineEndsSeen : public ReadableFile {
 public:
  explicit LineEndsSeen(ReadableFile& inner) : inner_(inner) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t n = inner_.Read(buffer, size);
    spotter_.Feed(buffer, n);
    return n;
  }
  void Seek(std::uint64_t offset) override { inner_.Seek(offset); }
  std::uint64_t Length() override { return inner_.Length(); }
  FileId Id() override { return inner_.Id(); }
  FileInfo Info() override { return inner_.Info(); }
  ExtendedAttributes Attributes() override { return inner_.Attributes(); }
  const std::string& path() const override { return inner_.path(); }
  std::uint32_t FileSystemType() override { return inner_.FileSystemType(); }
  const LineEndSpotter& spotter() const { return spotter_; }

 private:
  ReadableFile& inner_;
  LineEndSpotter spotter_;
};

// The hubs of the runs in a log, trimmed and upper-cased.
class HubsSeen : public RunSink {
 public:
  void RecordRun(const MailRun& run) override {
    std::string_view hub = TrimSpaces(run.hub);
    if (hub.empty()) return;
    ++runs;
    hubs.insert(UpperCase(hub));
  }
  std::uint64_t runs = 0;
  std::set<std::string> hubs;
};

}  // namespace

LogCheck CheckLog(FileSystem& fs, const Settings& s, ReadableFile& log, const std::vector<HubTokenSeen>& tokens) {
  LogCheck check;
  if (s.CondenseLog) {
    if (std::optional<OrderProblem> problem = WhyOrderCannotBeKept(fs, log)) {
      check.findings.push_back({false,
                                "condensing would leave the log as it is: velmox cannot keep the BBS's order "
                                "here (" +
                                    problem->why + "); to condense it, " + problem->fix});
    }
  }
  if (std::optional<OpenWriter> writer = LookForWriter(fs, log, log.Id()).writer) {
    std::string program = WriterShown(*writer);
    check.findings.push_back({false, "the log is open in " + program +
                                         ": condensing would leave it as it is while that program holds it; run "
                                         "velmox when the BBS has closed its log, as in its nightly event"});
  }
  HubsSeen seen;
  bool saw_cr = false;
  try {
    log.Seek(0);
    LineEndsSeen spotted(log);
    TextReader reader(spotted, kLogColumnsRead);
    NoProgress progress;
    ScanLog(reader, s.MaxTime, seen, progress);
    saw_cr = spotted.spotter().saw_cr();
  } catch (const FileError& e) {
    check.findings.push_back({true, e.what()});
    return check;
  }
  if (!saw_cr) {
    check.findings.push_back({false, "the log holds no CR: velmox reads it as one line (a file with LF line ends?)"});
  }
  if (seen.runs == 0) {
    check.findings.push_back(
        {false, "no mail run found in the log: the bulletin shows none, and condensing leaves the log as it is"});
    return check;
  }
  for (const HubTokenSeen& token : tokens) {
    std::string_view wanted = TrimSpaces(token.token);
    if (!seen.hubs.count(UpperCase(wanted))) {
      std::string finding = "no run in " + s.LogFile + " has the hub " + token.key + " names ('" + token.token + "')";
      for (const std::string& hub : seen.hubs) {
        if (IsUtf8SpellingOf(wanted, hub)) {
          finding += ": " + Utf8SpellingHint(hub, "in the log") + "; save the INI file in code page 437";
          break;
        }
      }
      check.of_ini.push_back(LineFinding{token.offset, false, finding, std::nullopt, {}});
    }
  }
  return check;
}

}  // namespace velmox
