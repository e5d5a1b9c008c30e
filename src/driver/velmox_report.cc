// velmox-report [INI-FILE] [--csv | --json | --html] [--since MM-DD-YY]
// [--until MM-DD-YY] [--hub TOKEN] [--by day|month]: reads the INI file as
// velmox does and the log it names, and writes the log's history (the mail
// runs per hub and day or month) to standard output.  It changes nothing.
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
#include "report/formats.h"
#include "report/history.h"
#include "report/page.h"
#include "text/shown.h"
#include "text/text.h"

namespace {

constexpr char kUsage[] =
    "usage: velmox-report [INI-FILE] [--csv | --json | --html] [--by day|month]\n"
    "                     [--since MM-DD-YY] [--until MM-DD-YY] [--hub TOKEN]\n"
    "Reads the INI file (VELMOX.INI by default) as velmox does and the mail network\n"
    "log it names, and writes every mail run's count per hub and day (or month) to\n"
    "standard output: a table, CSV, JSON or one web page with a chart per hub.\n"
    "Changes nothing.  --since and --until take the dates the log writes (years\n"
    "80-99 are 1980-1999, 00-79 2000-2079), both days counted in; a range leaves\n"
    "out the runs whose date is no real date.  --hub counts one hub's runs.\n"
    "Exit status: 0 the report was written, 1 it was not (the message says why).\n";

enum class Format { kTable, kCsv, kJson, kHtml };

struct Options {
  Format format = Format::kTable;
  bool format_given = false;
  velmox::ReportFilter filter;
  std::vector<std::string> ini;  // the words that name the INI file
};

// A command line that cannot be run: "velmox-report: <message>", status 1.
class BadCommandLine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
        throw BadCommandLine("--csv, --json and --html: choose one");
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
  if (!velmox::IsTerminal(velmox::kStandardError) || (term != nullptr && std::strcmp(term, "dumb") == 0)) {
    return std::make_unique<velmox::NullBackend>();
  }
  // In the terminal's own colours: the row is a report's aside, not a
  // screen of velmox's.
  return std::make_unique<velmox::TerminalBackend>(velmox::kStandardError, false);
}

// The INI file found, trusted and read, the log found and scanned; the
// history it holds.
velmox::History ReadTheLog(velmox::FileSystem& fs, const Options& options, velmox::Console& console) {
  using velmox::CheckId;
  velmox::RunPlan plan;
  velmox::IniName name = velmox::IniFileOf(options.ini);
  // The INI file is small: only the log's reading has a progress row.  The
  // plan is made as velmox-check makes it: looking, changing nothing.
  velmox::NoProgress quiet;
  velmox::PlanMaking making{fs, name, quiet};
  velmox::FindIni(making, plan);
  // A link the walk refused is not opened: the trust check tells it.
  if (std::optional<velmox::Problem> problem = velmox::RunCheckOf(CheckId::kIniTrusted).find(fs, plan)) {
    throw Stopped(problem->failure);
  }
  if (!plan.ini_presence.present()) {
    std::optional<velmox::Problem> problem = velmox::RunCheckOf(CheckId::kIniPresent).find(fs, plan);
    std::string reason = problem ? problem->finding : "cannot be read";
    if (plan.ini_presence.kind == velmox::Presence::Kind::kEmpty) reason = "is empty";
    throw Stopped("cannot read the INI file " + name.path + ": it " + reason);
  }
  velmox::IniLookup lookup{*plan.ini_presence.file, quiet};
  plan.settings.LogFile = velmox::GetIniValue(lookup, "Config", "LogFile", "");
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

void WriteReport(const velmox::History& history, Format format) {
  velmox::ReportOutput out([](std::string_view piece) {
    if (int error = velmox::WriteAll(velmox::kStandardOutput, piece)) {
      throw Stopped(std::string("cannot write to standard output: ") + std::strerror(error));
    }
  });
  switch (format) {
    case Format::kTable: velmox::WriteReportTable(history, out); break;
    case Format::kCsv: velmox::WriteReportCsv(history, out); break;
    case Format::kJson: velmox::WriteReportJson(history, out); break;
    case Format::kHtml: velmox::WriteReportPage(history, out); break;
  }
}

int Fail(velmox::Console& console, const std::string& message) {
  if (!console.AtColumnOne()) console.LineBreak();
  console.Finish();
  // Paths and names may hold any byte: a control byte shows as its glyph on
  // a terminal and as \xHH elsewhere, as velmox-check and velmox-view show
  // it, and never acts.
  std::string line = "velmox-report: " + velmox::Shown(message, velmox::IsTerminal(velmox::kStandardError));
  velmox::WriteAll(velmox::kStandardError, line + "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
  // As velmox: the whole command line one of these words, and no file of
  // that name there; a file of that name is the INI file.
  bool information = arguments.size() == 1 &&
                     (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "--version");
  bool named_ini = information && !velmox::InformationAsked(arguments, *fs);
  if (information && !named_ini) {
    if (arguments[0] == "--version") {
      std::printf("velmox-report (Velmox) %s\n", velmox::Version);
    } else {
      std::fputs(kUsage, stdout);
    }
    return 0;
  }
  std::unique_ptr<velmox::ConsoleBackend> backend = ProgressBackend();
  velmox::Console console(*backend);
  try {
    Options options = ReadOptions(named_ini ? std::vector<std::string>{"--", arguments[0]} : arguments);
    velmox::History history = ReadTheLog(*fs, options, console);
    console.Finish();
    WriteReport(history, options.format);
    return 0;
  } catch (const BadCommandLine& e) {
    return Fail(console, std::string(e.what()) + " (velmox-report --help tells the options)");
  } catch (const std::bad_alloc&) {
    return Fail(console, "out of memory");
  } catch (const std::exception& e) {
    return Fail(console, e.what());
  }
}
