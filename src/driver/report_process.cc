#include "driver/report_process.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "config/ini.h"
#include "config/settings.h"
#include "driver/command_tail.h"
#include "driver/run_checks.h"
#include "driver/version.h"
#include "log/scan.h"
#include "platform/progress.h"
#include "platform/spinner.h"
#include "platform/text_reader.h"
#include "report/formats.h"
#include "report/history.h"
#include "report/page.h"
#include "report/prometheus.h"
#include "report/wanted_hub.h"
#include "report/watch.h"
#include "text/shown.h"
#include "text/text.h"

namespace velmox {

namespace {

constexpr char kUsage[] =
    "usage: velmox-report [INI-FILE] [--csv | --json | --html] [--by day|month]\n"
    "                     [--since MM-DD-YY] [--until MM-DD-YY] [--hub TOKEN]\n"
    "       velmox-report [INI-FILE] --check [-w AGE] [-c AGE] [-t SECONDS]\n"
    "                     [--now 'YYYY-MM-DD HH:MM'] [--hub TOKEN]\n"
    "       velmox-report [INI-FILE] --prometheus FILE|- [--hub TOKEN]\n"
    "Reads the INI file (VELMOX.INI by default) as velmox does and the mail network\n"
    "log it names, and writes every mail run's count per hub and day (or month) to\n"
    "standard output: a table, CSV, JSON or one web page with charts of the hubs.\n"
    "--since and --until take the dates the log writes (years 80-99 are 1980-1999,\n"
    "00-79 2000-2079), both days counted in; a range leaves out the runs whose date\n"
    "is no real date.  --hub counts one hub's runs.\n"
    "--check is a monitoring plugin (Nagios, Icinga, Monit): one status line naming\n"
    "the quiet hubs, with performance data; a hub is quiet when its newest run lies\n"
    "longer ago than -w (WARNING, default 2d) or -c (CRITICAL, default 4d): 3d, 36h,\n"
    "90m, or the plugins' range syntax in seconds; -t a time limit in seconds.\n"
    "--prometheus writes each hub's newest run and counts for node_exporter's\n"
    "textfile collector into FILE (replaced whole; - is standard output).\n"
    "Nothing else is ever written.\n"
    "Exit status: 0 the report was written, 1 it was not (the message says why);\n"
    "--check: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.\n";

enum class Format { kTable, kCsv, kJson, kHtml, kCheck, kPrometheus };

struct Options {
  Format format = Format::kTable;
  bool format_given = false;
  ReportFilter filter;
  std::vector<std::string> ini;      // the words that name the INI file
  WatchOptions watch;                // --check's and --prometheus's
  std::optional<std::string> asked;  // --help's or --version's text, among the options
};

std::int32_t DayOf(const std::string& option, const std::string& text) {
  std::optional<RunDate> date = ReadRunDate(text);
  if (!date) throw UsageError(option + " " + text + ": not a date; write it as the log does, MM-DD-YY (12-24-26)");
  return DayNumber(*date);
}

Options ReadOptions(const std::vector<std::string>& arguments) {
  Options options;
  OptionReader reader(arguments);
  auto format = [&](Format chosen) {
    if (options.format_given && options.format != chosen) {
      throw UsageError("--csv, --json, --html, --check and --prometheus: choose one");
    }
    options.format = chosen;
    options.format_given = true;
  };
  auto value = [&] { return reader.Value(); };
  while (reader.Next()) {
    if (reader.IsOperand()) {
      options.ini.push_back(reader.word());
    } else if (reader.Flag("--csv")) {
      format(Format::kCsv);
    } else if (reader.Flag("--json")) {
      format(Format::kJson);
    } else if (reader.Flag("--html")) {
      format(Format::kHtml);
    } else if (reader.Flag("--check")) {
      format(Format::kCheck);
    } else if (reader.Is("--prometheus")) {
      format(Format::kPrometheus);
      options.watch.prometheus_file = reader.Value();
    } else if (ReadWatchOption(reader.name(), value, options.watch)) {
      // -w, -c, -t, --now
    } else if (reader.Flag("--help") || reader.Flag("-h")) {
      options.asked = ReportInformation().usage;
      return options;
    } else if (reader.Flag("--version") || reader.Flag("-V")) {
      options.asked = ReportInformation().version;
      return options;
    } else if (reader.Is("--since")) {
      options.filter.since = DayOf("--since", reader.Value());
    } else if (reader.Is("--until")) {
      options.filter.until = DayOf("--until", reader.Value());
    } else if (reader.Is("--hub")) {
      options.filter.hub = reader.Value();
      if (IsBlank(*options.filter.hub)) throw UsageError("--hub needs a hub's token");
    } else if (reader.Is("--by")) {
      std::string by = reader.Value();
      if (by == "day") {
        options.filter.by = PeriodKind::kDay;
      } else if (by == "month") {
        options.filter.by = PeriodKind::kMonth;
      } else {
        throw UsageError("--by takes day or month, not \"" + by + "\"");
      }
    } else {
      throw reader.Unknown();
    }
  }
  if (options.filter.since && options.filter.until && *options.filter.since > *options.filter.until) {
    throw UsageError("--since comes after --until: no day lies between them");
  }
  if (options.format != Format::kCheck && options.watch.Given()) {
    throw UsageError("-w, -c, -t and --now go with --check");
  }
  if (options.format == Format::kCheck || options.format == Format::kPrometheus) {
    if (options.filter.HasRange() || options.filter.by != PeriodKind::kDay) {
      throw UsageError("--check and --prometheus read every run: no --since, --until or --by");
    }
    options.filter.periods = false;
  }
  return options;
}

// A report that cannot be made: its message, status 1.
class Stopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The INI file found, trusted and read, the log found and scanned, through
// the rows of the check table that a reader meets, as a run meets them; the
// history the log holds.
History ReadTheLog(FileSystem& fs, const Options& options, const std::vector<std::string>& arguments,
                   Console& console) {
  RunPlan plan;
  // The INI file is small: only the log's reading has a progress row.  The
  // plan is made as velmox-check makes it: looking, changing nothing.
  NoProgress quiet;
  PlanMaking making{fs, IniFileOf(options.ini), quiet};
  for (const RunCheck& check : RunChecks()) {
    if (check.reach != CheckReach::kReaders) continue;
    if (check.step) check.step(making, plan);
    std::optional<Problem> problem = check.find(fs, plan);
    if (!problem) continue;
    // velmox-report writes nothing the INI file names: another account's
    // INI file can make it read only what its runner may read.  Root keeps
    // the rule that only an INI file no other account can change says what
    // it reads, and is told how to run as the BBS's account instead.
    if (problem->untrusted && fs.RunningAccount() == 0) {
      std::optional<std::uint32_t> owner;
      if (plan.ini.at_start) owner = plan.ini.at_start->owner;
      throw Stopped(RootTrustFailure(fs, problem->file, problem->untrusted->reason, owner, arguments));
    }
    if (problem->for_reader) throw Stopped(*problem->for_reader);
  }
  IniLookup lookup{*plan.ini_presence.file, quiet};
  ReadSettings(lookup, plan.settings);
  // An empty log holds no runs; it is left as it is.
  if (!plan.log_presence.present()) return HistoryRecorder(plan.settings, options.filter).Take();
  Spinner spinner(console);
  console.Write("Reading ");
  console.Write(plan.settings.LogFile, TextKind::kValue);
  console.Write(" ... ");
  spinner.SetColumn(static_cast<std::int16_t>(console.Column()));
  TextReader reader(*plan.log_presence.file, LogReading());
  History history = ReadHistory(reader, plan.settings, options.filter, spinner);
  console.SetColumn(spinner.column());
  console.Write("done.");
  console.LineBreak();
  return history;
}

void WriteReport(const History& history, Format format, const ReportStreams& streams) {
  ReportOutput out(streams.out);
  switch (format) {
    case Format::kTable: WriteReportTable(history, out); break;
    case Format::kCsv: WriteReportCsv(history, out); break;
    case Format::kJson: WriteReportJson(history, out); break;
    case Format::kHtml: WriteReportPage(history, out); break;
    case Format::kPrometheus: WritePrometheus(history, LocalUnixTime(), out); break;
    case Format::kCheck: break;  // its status line
  }
}

// The metrics to FILE, or with "-" to standard output.
void WriteMetrics(FileSystem& fs, const History& history, const std::string& file, const ReportStreams& streams) {
  if (std::optional<std::string> warning = MetricsFileWarning(file)) streams.complain("warning: " + *warning);
  if (file == "-") {
    WriteReport(history, Format::kPrometheus, streams);
  } else {
    WriteMetricsFile(fs, file, history);
  }
}

// The work once the options are read; throws what stops it.
int Report(const std::vector<std::string>& arguments, FileSystem& fs, const ReportStreams& streams,
           const Options& options, Console& console) {
  if (options.format == Format::kCheck) StartCheckClock(options.watch);
  History history = ReadTheLog(fs, options, arguments, console);
  console.Finish();
  if (options.format == Format::kCheck) {
    CheckResult result = AnswerCheck(history, options.watch, options.filter.hub);
    streams.out(result.line);
    return static_cast<int>(result.status);
  }
  if (std::optional<std::string> none = NoRunOfWantedHub(history, options.filter)) throw Stopped(*none);
  if (options.format == Format::kPrometheus) {
    WriteMetrics(fs, history, options.watch.prometheus_file, streams);
  } else {
    WriteReport(history, options.format, streams);
  }
  return 0;
}

// Whether a word is one that asks for the usage or the version.
bool AsksForInformation(const std::string& word) {
  return word == "--help" || word == "-h" || word == "--version" || word == "-V";
}

}  // namespace

ProgramInformation ReportInformation() {
  return ProgramInformation{kUsage, std::string("velmox-report (Velmox) ") + Version + "\n"};
}

int ReportProcess(const std::vector<std::string>& arguments, FileSystem& fs, const ReportStreams& streams) {
  // -V is --version too, as monitoring plugins have it.
  std::optional<std::string> information = InformationAsked(arguments, fs, ReportInformation());
  if (!information && WholeTailIs(arguments, fs, {"-V"})) information = ReportInformation().version;
  // As for velmox, a file named as the whole command line is the INI file.
  std::vector<std::string> words = arguments;
  if (!information && arguments.size() == 1 && AsksForInformation(arguments[0]) && NamesAFile(fs, arguments[0])) {
    words = {"--", arguments[0]};
  }
  // A monitoring plugin answers on standard output alone: what stopped it
  // in its one status line, UNKNOWN (status 3).  A report says it on
  // standard error, status 1, below the progress row.
  const bool checking = AsksForCheck(words);
  NullBackend no_progress;
  Console console(checking ? no_progress : streams.progress);
  auto fail = [&](const std::string& why) {
    if (!console.AtColumnOne()) console.LineBreak();
    console.Finish();
    if (!checking) {
      streams.complain(why);
      return 1;
    }
    try {
      streams.out(UnknownLine(EscapedControls(why)));
    } catch (const std::exception&) {
      // a standard output that is gone cannot be told so
    }
    return static_cast<int>(CheckStatus::kUnknown);
  };
  try {
    if (information) {
      streams.out(*information);
      return 0;
    }
    // The front's words, and those of the options of report/.
    auto usage = [&](const std::exception& e) {
      return fail(std::string(e.what()) + " (velmox-report --help tells the options)");
    };
    Options options;
    try {
      options = ReadOptions(words);
    } catch (const UsageError& e) {
      return usage(e);
    } catch (const OptionError& e) {
      return usage(e);
    }
    if (options.asked) {
      streams.out(*options.asked);
      return 0;
    }
    return Report(arguments, fs, streams, options, console);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace velmox
