#include "report/watch.h"

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/file_record.h"
#include "platform/signals.h"
#include "report/prometheus.h"

namespace velmox {

namespace {

constexpr int kUnknownStatus = static_cast<int>(CheckStatus::kUnknown);

Threshold ThresholdOf(const std::string& option, const std::string& text) {
  std::optional<Threshold> threshold = ReadThreshold(text);
  if (!threshold) {
    throw OptionError(option + " " + text +
                      ": not an age; write 3d, 36h or 90m, or a range of seconds (10:, ~:3600, @60:120)");
  }
  return *threshold;
}

// A word as a shell reads it back: quoted unless it is plain.
std::string ShellWord(const std::string& word) {
  bool plain = !word.empty() && word.find_first_not_of(
                                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "0123456789-_./=:@%+,") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

bool ReadWatchOption(const std::string& option, const std::function<std::string()>& value, WatchOptions& options) {
  if (option == "-w" || option == "--warning") {
    options.warning = ThresholdOf(option, value());
  } else if (option == "-c" || option == "--critical") {
    options.critical = ThresholdOf(option, value());
  } else if (option == "-t" || option == "--timeout") {
    std::string text = value();
    std::optional<Threshold> seconds = ReadThreshold(text);
    // A whole number of seconds (a unit allowed), at most a day.
    if (text.find_first_of(":@~") != std::string::npos || !seconds || !seconds->end || *seconds->end > 86400) {
      throw OptionError(option + " " + text + ": not a time limit; write it in seconds, as 10 (0: none)");
    }
    options.timeout = static_cast<unsigned>(*seconds->end);
  } else if (option == "--now") {
    std::string text = value();
    std::optional<LocalStamp> stamp = ReadLocalStamp(text);
    if (!stamp) throw OptionError("--now " + text + ": not a time; write it as YYYY-MM-DD HH:MM (2026-12-24 18:30)");
    options.now = LocalUnixTime()(stamp->date, stamp->minutes);
  } else {
    return false;
  }
  options.given = true;
  return true;
}

bool AsksForCheck(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    if (argument == "--check") return true;
  }
  return false;
}

UnixTimeOf LocalUnixTime() {
  return [](const RunDate& date, int minutes) { return UnixSecondsOfLocal(date.year, date.month, date.day, minutes); };
}

void StartCheckClock(const WatchOptions& options) {
  ArmTimeLimit(options.timeout,
               UnknownLine("no answer within " + std::to_string(options.timeout) +
                           " s (-t): the log took longer to read; give more time, or look at its disk"),
               kUnknownStatus);
}

CheckResult AnswerCheck(const History& history, const WatchOptions& options, const std::optional<std::string>& hub) {
  CheckSettings settings;
  settings.hub = hub;
  settings.warning = options.warning;
  settings.critical = options.critical;
  settings.now = options.now ? *options.now : NowUnixSeconds();
  return CheckHubs(history, settings, LocalUnixTime());
}

std::optional<std::string> MetricsFileWarning(const std::string& file) {
  if (file == "-" || file.ends_with(".prom")) return std::nullopt;
  return file + ": node_exporter's textfile collector reads only files whose names end in .prom";
}

void WriteMetricsFile(FileSystem& fs, const std::string& file, const History& history) {
  std::string text;
  ReportOutput out([&text](std::string_view piece) { text += piece; });
  WritePrometheus(history, LocalUnixTime(), out);
  FileRecord target = RecordFile(fs, file, file);
  FileRecord temporary = RecordBeside(fs, target, kTemporarySuffix);
  AtomicFile metrics(fs, target, temporary);
  metrics.Write(text);
  // node_exporter runs as an account of its own: the file is for all to read.
  metrics.Commit(0644);
}

std::string RootTrustFailure(FileSystem& fs, const std::string& ini, const std::string& reason,
                             std::optional<std::uint32_t> owner, const std::vector<std::string>& arguments) {
  std::string account = owner && *owner != 0 ? fs.AccountName(*owner) : std::string("bbs");
  std::string command = "runuser -u " + ShellWord(account) + " -- velmox-report";
  for (const std::string& argument : arguments) command += " " + ShellWord(argument);
  return "cannot use " + ini + ": " + reason +
         "; as root, velmox-report reads only an INI file that no other account can change: run it as the BBS's "
         "account (" +
         command + ")";
}

}  // namespace velmox
