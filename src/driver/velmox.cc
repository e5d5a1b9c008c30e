#include "driver/velmox.h"

#include <memory>
#include <new>
#include <string_view>

#include "bulletin/bulletin.h"
#include "bulletin/colour.h"
#include "config/ini.h"
#include "config/settings.h"
#include "driver/checks.h"
#include "log/log_phase.h"
#include "log/run_table.h"
#include "platform/spinner.h"

namespace velmox {

namespace {

constexpr int kBannerFg = 15, kBannerBg = 1;  // bright white on blue
constexpr int kTextFg = 7, kTextBg = 0;       // light grey on black
constexpr std::string_view kTitle = "Ostrel Velmox Bulletins";
constexpr std::string_view kNotice = "Mail network run bulletins  ";

void WriteBanner(Console& console) {
  console.SetColours(kBannerFg, kBannerBg);
  console.Write("\xDB" + std::string(78, '\xDF') + "\xDB");
  console.Write("\xDD   Velmox ");
  console.Write(Version);
  console.Write("  \xFE  " + std::string(kTitle) + "  \xFE  " + std::string(kNotice) + "   \xDE");
  console.Write("\xDB" + std::string(78, '\xDC') + "\xDB");
  console.SetColours(kTextFg, kTextBg);
  console.LineBreak();
  console.LineBreak();
}

// One run of the main sequence; gives the exit status.  A check that fails
// has its message, the bell and status 1.
class MainSequence {
 public:
  MainSequence(FileSystem& fs, Console& console) : fs_(fs), console_(console), spinner_(console) {}

  int Run(const std::vector<std::string>& arguments) {
    console_.LineBreak();
    WriteBanner(console_);

    CommandTail tail = ReadCommandTail(arguments);
    std::string shown_ini = tail.path.empty() ? DefaultIniFile : tail.shown;  // IniFile, as messages show it
    IniLookup ini{fs_, spinner_, tail.path.empty() ? DefaultIniFile : tail.path};

    if (!FileIsPresent(fs_, ini.file)) {
      Say("Error: Initialization file ", shown_ini, " does not exist.");
      return Stop();
    }

    StartPhase("Reading ", shown_ini, " file ... ");
    settings_.LogFile = GetIniValue(ini, "Config", "LogFile", "");
    if (settings_.LogFile.empty()) {
      Say("Sorry, you must specify 'LogFile' in the ", shown_ini, " file ...");
      return Stop();
    }
    if (!FileIsPresent(fs_, settings_.LogFile)) {
      console_.LineBreak();
      console_.LineBreak();
      Say("Error: Log file ", settings_.LogFile, " does not exist.");
      return Stop();
    }
    settings_.OutputFile = GetIniValue(ini, "Config", "OutputFile", "");
    if (settings_.OutputFile.empty()) {
      Say("Sorry, you must specify 'OutputFile' in the ", shown_ini, " file ...");
      return Stop();
    }
    if (!ThreeDifferentFiles(fs_, settings_.LogFile, settings_.OutputFile)) {
      console_.LineBreak();
      console_.Write(std::string("Error: LogFile, OutputFile and ") + TmpFile + " must be three different files.");
      console_.LineBreak();
      return Stop();
    }
    // Where the log and the bulletin really lie (links followed), and one
    // run at a time for each of them and for the working directory.
    const std::string log_file = WhereToReplace(fs_, settings_.LogFile);
    const std::string output_file = WhereToReplace(fs_, settings_.OutputFile);
    for (const RunLock& wanted : RunLocks(fs_, settings_.LogFile, log_file, settings_.OutputFile, output_file)) {
      std::unique_ptr<FileLock> lock = fs_.TryLock(wanted.name);
      if (!lock) {
        console_.LineBreak();
        Say("Error: another Velmox run is using ", wanted.shown, ".");
        return Stop();
      }
      locks_.push_back(std::move(lock));
    }
    const KeptFiles kept{ini.file, settings_.LogFile, settings_.OutputFile};

    ReadSettings(ini, settings_);
    BuildColumnAttributes(settings_, attributes_);
    // A file with other hard links is not replaced, nor is the INI file;
    // found out before anything is written.
    CheckReplaceable(fs_, settings_.OutputFile, output_file);
    if (settings_.CondenseLog) CheckReplaceable(fs_, settings_.LogFile, log_file);
    for (const std::string* replaced : {&settings_.OutputFile, settings_.CondenseLog ? &settings_.LogFile : nullptr}) {
      if (replaced && SameFile(fs_, *replaced, ini.file)) throw FileError("replace", *replaced, "it is the INI file");
    }
    EndPhase();

    StartPhase("Reading from ", settings_.LogFile, " ... ");
    RunTable table = SetUpRunTable(settings_.NumRuns);
    ScannedLog scanned = AnalyseLog(fs_, settings_, TmpFile, Version, table, spinner_, kept);
    EndPhase();

    BuildBarAttributes(settings_, attributes_);
    StartPhase("Writing to ", settings_.OutputFile, " ... ");
    WriteBulletin(fs_, settings_, attributes_, table, Version, spinner_, kept);
    EndPhase();

    if (settings_.CondenseLog) {
      console_.Write("Condensing log file ... ");
      bool replaced = ReplaceLog(fs_, settings_.LogFile, log_file, scanned, kept);
      console_.Write(replaced ? "done." : "no mail runs found; log left as it is.");
      console_.LineBreak();
    } else {
      DiscardCondensedLog(fs_, scanned);
    }
    return 0;
  }

 private:
  // A message of three pieces, the middle one a value (a path).
  void Write(std::string_view before, std::string_view value, std::string_view after) {
    console_.Write(before);
    console_.Write(value, TextKind::kValue);
    console_.Write(after);
  }

  // A message on a row of its own.
  void Say(std::string_view before, std::string_view value, std::string_view after) {
    Write(before, value, after);
    console_.LineBreak();
  }

  int Stop() {
    console_.Bell();
    return 1;
  }

  // A progress row: the message, and the spinner right after it.
  void StartPhase(std::string_view before, std::string_view value, std::string_view after) {
    Write(before, value, after);
    spinner_.SetColumn(static_cast<std::int16_t>(console_.Column()));
  }

  // "done." over the spinner.
  void EndPhase() {
    console_.SetColumn(spinner_.column());
    console_.Write("done.");
    console_.LineBreak();
  }

  FileSystem& fs_;
  Console& console_;
  Spinner spinner_;
  Settings settings_;
  AttributeStrings attributes_;
  std::vector<std::unique_ptr<FileLock>> locks_;  // held until the run ends
};

}  // namespace

std::optional<std::string> InformationAsked(const std::vector<std::string>& arguments, FileSystem& fs) {
  const CommandTail tail = ReadCommandTail(arguments);
  const std::string_view word = tail.path;
  if (word != "--help" && word != "-h" && word != "--version") return std::nullopt;
  if (fs.LinkStat(tail.path)) return std::nullopt;  // an INI file of that name
  if (word == "--version") return std::string("Velmox ") + Version + "\n";
  return std::string(
      "usage: velmox [INI-FILE]\n"
      "Reads the INI file (VELMOX.INI in the current directory by default) and the\n"
      "mail network log it names, writes the bulletin of the newest mail runs and,\n"
      "with CondenseLog=Yes, replaces the log by its condensed form.  The arguments\n"
      "are joined by spaces into the INI file's path; there are no other options.\n"
      "velmox-check [INI-FILE] tells what a run would find wrong, changing nothing.\n"
      "Exit status: 0 the run completed, 1 it stopped (the message says why).\n");
}

int RunVelmox(const std::vector<std::string>& arguments, FileSystem& fs, Console& console, std::ostream& errors) {
  auto fail = [&](const char* what) {
    if (!console.AtColumnOne()) console.LineBreak();
    console.Finish();
    errors << "Error: " << what << std::endl;
    return 1;
  };
  int status;
  try {
    status = MainSequence(fs, console).Run(arguments);
  } catch (const FileError& e) {
    return fail(e.what());
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  console.Finish();
  return status;
}

}  // namespace velmox
