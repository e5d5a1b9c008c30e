// velmox-report [INI-FILE] [--csv | --json | --html] [--since MM-DD-YY]
// [--until MM-DD-YY] [--hub TOKEN] [--by day|month]: reads the INI file as
// velmox does and the log it names, and writes the log's history (the mail
// runs per hub and day or month) to standard output.  --check answers as a
// monitoring plugin, --prometheus FILE writes node_exporter's textfile
// metrics (report/watch.h); only that FILE is ever written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/ini.h"
#include "config/settings.h"
#include "driver/command_tail.h"
#include "driver/run_checks.h"
#include "driver/velmox.h"
#include "log/scan.h"
#include "platform/console.h"
#include "platform/fd.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/spinner.h"
#include "platform/terminal.h"
#include "platform/text_reader.h"
#include "platform/walk.h"
#include "report/formats.h"
#include "report/history.h"
#include "report/page.h"
#include "report/prometheus.h"
#include "report/wanted_hub.h"
#include "report/watch.h"
#include "text/shown.h"
#include "text/text.h"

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
  velmox::ReportFilter filter;
  std::vector<std::string> ini;  // the words that name the INI file
  velmox::WatchOptions watch;    // --check's and --prometheus's
  bool information = false;      // --help or --version among the options
  bool version = false;
};

// A command line that cannot be run: "velmox-report: <message>", status 1.
using BadCommandLine = velmox::OptionError;

std::int32_t DayOf(const std::string& option, const std::string& text) {
  std::optional<velmox::RunDate> date = velmox::ReadRunDate(text);
  if (!date) {
    throw BadCommandLine(option + " " + text + ": not a date; write it as the log does, MM-DD-YY (12-24-26)");
  }
  return velmox::DayNumber(*date);
}

Options ReadOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool more_options = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    std::optional<std::string> attached;  // --since=12-24-26
    if (more_options && argument.starts_with("--") && argument.find('=') != std::string::npos) {
      attached = argument.substr(argument.find('=') + 1);
      argument.erase(argument.find('='));
    }
    auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 == arguments.size()) throw BadCommandLine(argument + " needs a value");
      return arguments[++i];
    };
    auto format = [&](Format chosen) {
      if (options.format_given && options.format != chosen) {
        throw BadCommandLine("--csv, --json, --html, --check and --prometheus: choose one");
      }
      options.format = chosen;
      options.format_given = true;
    };
    if (!more_options || argument.empty() || argument[0] != '-' || argument == "-") {
      options.ini.push_back(arguments[i]);
    } else if (argument == "--") {
      more_options = false;
    } else if (argument == "--csv" && !attached) {
      format(Format::kCsv);
    } else if (argument == "--json" && !attached) {
      format(Format::kJson);
    } else if (argument == "--html" && !attached) {
      format(Format::kHtml);
    } else if (argument == "--check" && !attached) {
      format(Format::kCheck);
    } else if (argument == "--prometheus") {
      format(Format::kPrometheus);
      options.watch.prometheus_file = value();
    } else if (velmox::ReadWatchOption(argument, value, options.watch)) {
      // -w, -c, -t, --now
    } else if ((argument == "--help" || argument == "-h" || argument == "--version" || argument == "-V") && !attached) {
      options.information = true;
      options.version = options.version || argument == "--version" || argument == "-V";
    } else if (argument == "--since") {
      options.filter.since = DayOf(argument, value());
    } else if (argument == "--until") {
      options.filter.until = DayOf(argument, value());
    } else if (argument == "--hub") {
      options.filter.hub = value();
      if (velmox::IsBlank(*options.filter.hub)) throw BadCommandLine("--hub needs a hub's token");
    } else if (argument == "--by") {
      std::string by = value();
      if (by == "day") {
        options.filter.by = velmox::PeriodKind::kDay;
      } else if (by == "month") {
        options.filter.by = velmox::PeriodKind::kMonth;
      } else {
        throw BadCommandLine("--by takes day or month, not \"" + by + "\"");
      }
    } else {
      throw BadCommandLine("unknown option " + argument);
    }
  }
  if (options.filter.since && options.filter.until && *options.filter.since > *options.filter.until) {
    throw BadCommandLine("--since comes after --until: no day lies between them");
  }
  if (options.format != Format::kCheck && options.watch.Given()) {
    throw BadCommandLine("-w, -c, -t and --now go with --check");
  }
  if (options.format == Format::kCheck || options.format == Format::kPrometheus) {
    if (options.filter.HasRange() || options.filter.by != velmox::PeriodKind::kDay) {
      throw BadCommandLine("--check and --prometheus read every run: no --since, --until or --by");
    }
    options.filter.periods = false;
  }
  return options;
}

// A report that cannot be made: "velmox-report: <message>", status 1.
class Stopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The progress row on standard error, when that is a terminal; nothing
// otherwise.
std::unique_ptr<velmox::ConsoleBackend> ProgressBackend() {
  const char* term = std::getenv("TERM");
  if (!velmox::IsTerminal(STDERR_FILENO) || (term != nullptr && std::strcmp(term, "dumb") == 0)) {
    return std::make_unique<velmox::NullBackend>();
  }
  // In the terminal's own colours: the row is a report's aside, not a
  // screen of velmox's.
  return std::make_unique<velmox::TerminalBackend>(STDERR_FILENO, false);
}

// The INI file found, trusted and read, the log found and scanned; the
// history it holds.
velmox::History ReadTheLog(velmox::FileSystem& fs, const Options& options, const std::vector<std::string>& arguments,
                           velmox::Console& console) {
  using velmox::CheckId;
  velmox::RunPlan plan;
  velmox::IniName name = velmox::IniFileOf(options.ini);
  // The INI file is small: only the log's reading has a progress row.  The
  // plan is made as velmox-check makes it: looking, changing nothing.
  velmox::NoProgress quiet;
  velmox::PlanMaking making{fs, name, quiet};
  velmox::FindIni(making, plan);
  // velmox-report writes nothing the INI file names: another account's INI
  // file can make it read only what its runner may read.  Root keeps the
  // rule that only an INI file no other account can change says what a run
  // does.  A link the walk refused is not opened: the trust check tells it.
  if (std::optional<velmox::Problem> problem = velmox::RunCheckOf(CheckId::kIniTrusted).find(fs, plan)) {
    if (fs.RunningAccount() == 0) {
      std::optional<std::uint32_t> owner;
      if (plan.ini.at_start) owner = plan.ini.at_start->owner;
      throw Stopped(velmox::RootTrustFailure(fs, plan.ini.shown, plan.ini_untrusted->reason, owner, arguments));
    }
    if (!plan.ini_presence.present()) throw Stopped(problem->failure);
  }
  if (!plan.ini_presence.present()) {
    std::optional<velmox::Problem> problem = velmox::RunCheckOf(CheckId::kIniPresent).find(fs, plan);
    std::string reason = problem ? problem->finding : "cannot be read";
    if (plan.ini_presence.kind == velmox::Presence::Kind::kEmpty) reason = "is empty";
    throw Stopped("cannot read the INI file " + name.path + ": it " + reason);
  }
  velmox::IniLookup lookup{*plan.ini_presence.file, quiet};
  const velmox::IniKey& log_key = *velmox::FindIniKey("Config", "LogFile");
  plan.settings.LogFile = velmox::GetIniValue(lookup, std::string(log_key.section), std::string(log_key.name),
                                              std::string(log_key.default_value));
  if (plan.settings.LogFile.empty()) {
    std::optional<velmox::Problem> problem = velmox::RunCheckOf(CheckId::kLogFileNamed).find(fs, plan);
    throw Stopped(name.path + ": " + (problem ? problem->finding : "no LogFile"));
  }
  velmox::ReadSettings(lookup, plan.settings);
  velmox::FindLog(making, plan);
  const std::string& log = plan.settings.LogFile;
  // An empty log holds no runs; it is left as it is.
  if (plan.log_presence.kind == velmox::Presence::Kind::kEmpty) {
    return velmox::HistoryRecorder(plan.settings, options.filter).Take();
  }
  if (!plan.log_presence.present()) {
    std::optional<velmox::Problem> problem = velmox::RunCheckOf(CheckId::kLogPresent).find(fs, plan);
    std::string reason = problem ? problem->finding : "the log cannot be read";
    if (reason.starts_with("the log ")) reason.erase(0, 8);
    throw Stopped("cannot read the log " + log + ": it " + reason);
  }
  velmox::Spinner spinner(console);
  console.Write("Reading ");
  console.Write(log, velmox::TextKind::kValue);
  console.Write(" ... ");
  spinner.SetColumn(static_cast<std::int16_t>(console.Column()));
  velmox::TextReader reader(*plan.log_presence.file, velmox::LogReading());
  velmox::History history = velmox::ReadHistory(reader, plan.settings, options.filter, spinner);
  console.SetColumn(spinner.column());
  console.Write("done.");
  console.LineBreak();
  return history;
}

void WriteOut(std::string_view piece) {
  if (int error = velmox::WriteAll(STDOUT_FILENO, piece)) {
    throw Stopped(std::string("cannot write to standard output: ") + std::strerror(error));
  }
}

// The metrics to FILE, or with "-" to standard output.
void WriteMetrics(velmox::FileSystem& fs, const velmox::History& history, const std::string& file) {
  if (std::optional<std::string> warning = velmox::MetricsFileWarning(file)) {
    velmox::WriteAll(STDERR_FILENO,
                     "velmox-report: warning: " + velmox::Shown(*warning, velmox::IsTerminal(STDERR_FILENO)) + "\n");
  }
  if (file != "-") {
    velmox::WriteMetricsFile(fs, file, history);
    return;
  }
  velmox::ReportOutput out(WriteOut);
  velmox::WritePrometheus(history, velmox::LocalUnixTime(), out);
}

// What stopped a check, as its one status line: UNKNOWN, status 3.
int CheckFailed(const std::string& why) {
  velmox::WriteAll(STDOUT_FILENO, velmox::UnknownLine(velmox::EscapedControls(why)));
  return static_cast<int>(velmox::CheckStatus::kUnknown);
}

void WriteReport(const velmox::History& history, Format format) {
  velmox::ReportOutput out(WriteOut);
  switch (format) {
    case Format::kTable: velmox::WriteReportTable(history, out); break;
    case Format::kCsv: velmox::WriteReportCsv(history, out); break;
    case Format::kJson: velmox::WriteReportJson(history, out); break;
    case Format::kHtml: velmox::WriteReportPage(history, out); break;
    case Format::kCheck:
    case Format::kPrometheus: break;  // written by their own
  }
}

// --version's line or the usage; status 0.
int PrintInformation(bool version) {
  if (version) {
    std::printf("velmox-report (Velmox) %s\n", velmox::Version);
  } else {
    std::fputs(kUsage, stdout);
  }
  return 0;
}

int Fail(velmox::Console& console, const std::string& message) {
  if (!console.AtColumnOne()) console.LineBreak();
  console.Finish();
  // Paths and names may hold any byte: a control byte shows as its glyph on
  // a terminal and as \xHH elsewhere, as velmox-check and velmox-view show
  // it, and never acts.
  std::string line = "velmox-report: " + velmox::Shown(message, velmox::IsTerminal(STDERR_FILENO));
  velmox::WriteAll(STDERR_FILENO, line + "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  // As velmox: the whole command line one of these words, and no file of
  // that name there; a file of that name is the INI file.
  bool information = arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h" ||
                                               arguments[0] == "--version" || arguments[0] == "-V");
  // -V, the monitoring plugins' --version, is read the same way.
  bool named_ini = information &&
                   (arguments[0] == "-V" ? velmox::Walk(*fs, "-V", velmox::LastLink::kKeep).named_info.has_value()
                                         : !velmox::InformationAsked(arguments, *fs));
  if (information && !named_ini) return PrintInformation(arguments[0] == "--version" || arguments[0] == "-V");
  // A monitoring plugin answers on standard output alone, with status 3 for
  // whatever stops it.
  const bool checking = velmox::AsksForCheck(arguments);
  std::unique_ptr<velmox::ConsoleBackend> backend = checking ? std::make_unique<velmox::NullBackend>()
                                                             : ProgressBackend();
  velmox::Console console(*backend);
  try {
    Options options = ReadOptions(named_ini ? std::vector<std::string>{"--", arguments[0]} : arguments);
    if (options.information) return PrintInformation(options.version);
    if (options.format == Format::kCheck) velmox::StartCheckClock(options.watch);
    velmox::History history = ReadTheLog(*fs, options, arguments, console);
    console.Finish();
    if (options.format == Format::kCheck) {
      velmox::CheckResult result = velmox::AnswerCheck(history, options.watch, options.filter.hub);
      WriteOut(result.line);
      return static_cast<int>(result.status);
    }
    if (std::optional<std::string> none = velmox::NoRunOfWantedHub(history, options.filter)) throw Stopped(*none);
    if (options.format == Format::kPrometheus) {
      WriteMetrics(*fs, history, options.watch.prometheus_file);
      return 0;
    }
    WriteReport(history, options.format);
    return 0;
  } catch (const BadCommandLine& e) {
    if (checking) return CheckFailed(std::string(e.what()) + " (velmox-report --help tells the options)");
    return Fail(console, std::string(e.what()) + " (velmox-report --help tells the options)");
  } catch (const std::bad_alloc&) {
    if (checking) return CheckFailed("out of memory");
    return Fail(console, "out of memory");
  } catch (const std::exception& e) {
    if (checking) return CheckFailed(e.what());
    return Fail(console, e.what());
  }
}
