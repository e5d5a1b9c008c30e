#include "driver/velmox.h"

#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "bulletin/bulletin.h"
#include "bulletin/colour.h"
#include "config/ini.h"
#include "config/ini_lint.h"
#include "config/settings.h"
#include "driver/run_checks.h"
#include "log/log_phase.h"
#include "log/run_table.h"
#include "platform/fd.h"
#include "platform/line_ends.h"
#include "platform/signals.h"
#include "platform/spinner.h"
#include "platform/terminal.h"
#include "platform/walk.h"
#include "text/shown.h"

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

// A check that stopped the run with a failure of its own (C6 style).
class RunStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One run of the main sequence; gives the exit status.  A check that fails
// has its message, the bell and status 1.
class MainSequence {
 public:
  MainSequence(FileSystem& fs, Console& console, bool errors_on_terminal)
      : fs_(fs), console_(console), spinner_(console), errors_on_terminal_(errors_on_terminal) {}

  int Run(const std::vector<std::string>& arguments) {
    console_.LineBreak();
    WriteBanner(console_);
    if (!FindTheFiles(arguments)) return Stop();
    ReadTheSettings();
    EndPhase();

    StartPhase("Reading from ", plan_.settings.LogFile, " ... ");
    Check(CheckStage::kLogPhase);
    RunTable table = SetUpRunTable(plan_.settings.NumRuns);
    ReadableFile& log = *plan_.log_presence.file;
    condensed_.emplace(fs_, plan_.tmp.place, log.Info());
    scanned_ = AnalyseLog(plan_.settings, log, condensed_->file(), Version, table, spinner_);
    EndPhase();

    BuildBarAttributes(plan_.settings, attributes_);
    StartPhase("Writing to ", plan_.settings.OutputFile, " ... ");
    Check(CheckStage::kBulletinPhase);
    WriteBulletin(fs_, plan_.settings, attributes_, table, Version, spinner_, plan_.bulletin, plan_.bulletin_temporary);
    EndPhase();

    if (plan_.settings.CondenseLog) {
      CondenseTheLog();
    } else {
      DiscardCondensedLog(*condensed_);
    }
    return 0;
  }

  // What a failed run leaves: the condensed log it created is removed; a
  // note when it could not be.
  std::string CleanUp() {
    if (!condensed_) return "";
    std::optional<FileError> failure = condensed_->Discard();
    return failure ? std::string("; ") + TmpFile + " was left behind (" + failure->what() + ")" : "";
  }

  // After a failure, once the files were found: what velmox-check foretells
  // of the operations (where the run creates and renames, the owners it
  // gives), with the fix, as cause lines.
  void Foretell() {
    if (!found_) return;
    for (const RunCheck& check : RunChecks()) {
      if (check.stage != CheckStage::kOperation) continue;
      try {
        if (std::optional<Problem> problem = check.find(fs_, plan_)) {
          notes_.push_back("velmox: " + problem->file + ": " + problem->finding);
        }
      } catch (const std::exception&) {
        // Only a hint: the failure itself is told.
      }
    }
  }

  // The causes of a stop and the warnings, for standard error.
  const std::vector<std::string>& notes() const { return notes_; }
  int ending_signal() const { return ending_signal_; }

 private:
  // The INI file, LogFile and OutputFile found, checked in the order a run
  // meets them, and the run's locks taken; false when a check stopped it.
  bool FindTheFiles(const std::vector<std::string>& arguments) {
    making_.emplace(PlanMaking{fs_, IniFileOf(arguments), spinner_, &locks_});
    if (!Check(CheckStage::kIniFound)) return false;
    ini_ = plan_.ini_presence.file.get();
    StartPhase("Reading ", plan_.ini.shown, " file ... ");
    found_ = FindTheNamedFiles();
    if (!plan_.settings.OutputFile.empty()) {  // once both names are read
      WarnOfIniLines();
      WarnOfDosPaths();
    }
    return found_;
  }

  // The log and the bulletin found and their directories locked; found
  // again while the lock step finds them changed under its locks.
  bool FindTheNamedFiles() {
    do {
      if (!Check(CheckStage::kNames)) return false;
    } while (plan_.find_again);
    return true;
  }

  void ReadTheSettings() {
    ReadSettings(Lookup(), plan_.settings);
    BuildColumnAttributes(plan_.settings, attributes_);
    Check(CheckStage::kSettings);
  }

  void CondenseTheLog() {
    console_.Write("Condensing log file ... ");
    LogOutcome outcome = ReplaceLog(fs_, plan_.log, plan_.log_copy, *plan_.log_presence.file, *condensed_, *scanned_);
    switch (outcome.kind) {
      case LogOutcome::Kind::kCondensed:
        console_.Write("done.");
        if (outcome.dropped_after_ctrl_z) {
          notes_.push_back("velmox: warning: " + plan_.log.shown + ": the " +
                           std::to_string(*outcome.dropped_after_ctrl_z) +
                           " bytes after the end-of-file mark (Ctrl-Z) at byte " + std::to_string(scanned_->text_end) +
                           " were not kept");
        }
        if (outcome.ending_signal) {
          ending_signal_ = outcome.ending_signal;
          if (outcome.still_writing) {
            notes_.push_back("velmox: " +
                             LateWriterError(plan_.log.shown, *outcome.still_writing).Told(errors_on_terminal_));
          }
        }
        break;
      case LogOutcome::Kind::kNothingToKeep: console_.Write("no mail runs found; log left as it is."); break;
      case LogOutcome::Kind::kHeldOpen: {
        std::string program = "another program";
        if (outcome.writer.pid > 0) {
          std::string pid = std::to_string(outcome.writer.pid);
          // The program's name is another account's text.
          console_.Write("the log is open in ");
          console_.Write(outcome.writer.program, TextKind::kForeign);
          console_.Write(" (process " + pid + "); log left as it is.");
          program = Shown(outcome.writer.program, errors_on_terminal_) + " (process " + pid + ")";
        } else {
          console_.Write("the log is open in another program; log left as it is.");
        }
        notes_.push_back("velmox: " + plan_.log.shown + " is open in " + program +
                         ", which would go on writing into the replaced log; the log is left as it is. "
                         "Run Velmox when the BBS has closed its log, as in its nightly event.");
        break;
      }
      case LogOutcome::Kind::kOrderCannotBeKept:
        console_.Write("cannot keep the BBS's order here (" + outcome.why + "); log left as it is.");
        notes_.push_back("velmox: " + plan_.log.shown + " is left as it is: velmox cannot keep the BBS's order here (" +
                         outcome.why + "); to condense it, " + outcome.fix + ".");
        break;
    }
    console_.LineBreak();
  }

  // The INI file's lines the run does not read as written, as velmox-check
  // finds them: its words, its line numbers.  (A name the lookups did not
  // find has its cause line instead.)
  void WarnOfIniLines() {
    IniLint lint = LintIniLines(*ini_);
    std::vector<std::uint64_t> offsets;
    for (const LineFinding& f : lint.findings) {
      if (!f.changes_reading) continue;
      if (f.offset) offsets.push_back(*f.offset);
      if (f.ends_with_line_at) offsets.push_back(*f.ends_with_line_at);
    }
    if (offsets.empty()) return;
    std::vector<std::uint64_t> lines = EditorLineNumbers(*ini_, offsets);
    std::size_t next = 0;
    for (const LineFinding& f : lint.findings) {
      if (!f.changes_reading) continue;
      std::string where = plan_.ini.path;
      if (f.offset) where += ":" + std::to_string(lines[next++]);
      std::string message = f.message;
      if (f.ends_with_line_at) message += std::to_string(lines[next++]);
      notes_.push_back("velmox: warning: " + where + ": " + message);
    }
  }

  void WarnOfDosPaths() {
    for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"LogFile", plan_.settings.LogFile},
                                     {"OutputFile", plan_.settings.OutputFile}}) {
      if (LooksLikeDosPath(value)) {
        notes_.push_back(std::string("velmox: warning: ") + key + " " + value +
                         " looks like a DOS path; Linux takes it as one file name in the current directory");
      }
    }
  }

  // Whether the check stopped the run; a check with a console message of
  // its own says it, with the bell, and its cause goes to standard error.
  bool Stopped(const RunCheck& check) {
    std::optional<Problem> problem = check.find(fs_, plan_);
    if (!problem) return false;
    if (!check.stop_message) throw RunStopped(problem->failure);
    const StopMessage& message = *check.stop_message;
    for (int i = 0; i < message.breaks; ++i) console_.LineBreak();
    const bool unreadable = problem->unreadable && !message.after_unreadable.empty();
    Say(message.before, message.names_file ? problem->file : "", unreadable ? message.after_unreadable : message.after);
    // Cause lines name the INI file as typed; the console shows it upper-cased.
    const std::string& file = problem->file == plan_.ini.shown ? plan_.ini.path : problem->file;
    if (message.cause_line) notes_.push_back("velmox: " + file + ": " + problem->cause());
    return true;
  }

  // The checks velmox meets at this stage, each after its step; the first
  // problem stops the run (false).
  bool Check(CheckStage stage) {
    for (const RunCheck& check : RunChecks()) {
      if (check.stage != stage) continue;
      if (check.step) check.step(*making_, plan_);
      if (Stopped(check)) return false;
    }
    return true;
  }

  IniLookup Lookup() { return IniLookup{*ini_, spinner_}; }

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
  bool errors_on_terminal_;  // how other accounts' text is shown in the notes
  bool found_ = false;       // the run's files are found and locked
  RunPlan plan_;
  std::optional<PlanMaking> making_;  // acting: deleting empty files, taking the locks
  ReadableFile* ini_ = nullptr;       // the INI file, opened once
  AttributeStrings attributes_;
  std::optional<TemporaryFile> condensed_;  // VELMOX.TMP, once created
  std::optional<ScannedLog> scanned_;
  std::vector<std::unique_ptr<FileLock>> locks_;  // held until the run ends
  std::vector<std::string> notes_;
  int ending_signal_ = 0;  // a signal came while the log was replaced: the run ends as it would
};

}  // namespace

ProgramInformation VelmoxInformation() {
  return ProgramInformation{
      "usage: velmox [-q | --quiet] [INI-FILE]\n"
      "Reads the INI file (VELMOX.INI in the current directory by default) and the\n"
      "mail network log it names, writes the bulletin of the newest mail runs and,\n"
      "with CondenseLog=Yes, replaces the log by its condensed form.  The arguments\n"
      "are joined by spaces into the INI file's path.  -q (for cron) prints nothing\n"
      "when the run succeeds but its warnings (on standard error), and the whole\n"
      "transcript and the error when it stops.\n"
      "velmox-check [INI-FILE] tells what a run would find wrong, changing nothing.\n"
      "Exit status: 0 the run completed, 1 it stopped (the message says why).\n",
      std::string("Velmox ") + Version + "\n"};
}

std::optional<std::string> InformationAsked(const std::vector<std::string>& arguments, FileSystem& fs) {
  return InformationAsked(arguments, fs, VelmoxInformation());
}

LeadingWord ReadQuiet(const std::vector<std::string>& arguments, FileSystem& fs) {
  return ReadLeadingWord(arguments, fs, {"-q", "--quiet"});
}

int RunVelmox(const std::vector<std::string>& arguments, FileSystem& fs, Console& console, std::ostream& errors,
              bool errors_on_terminal, int* ending_signal) {
  MainSequence sequence(fs, console, errors_on_terminal);
  auto end_as = [&](int signal_number, int status) {
    errors.flush();
    if (ending_signal == nullptr) EndAs(signal_number);
    *ending_signal = signal_number;
    return status;
  };
  auto finish = [&](int status) {
    for (const std::string& note : sequence.notes()) errors << note << std::endl;
    return status;
  };
  auto fail = [&](const std::string& what) {
    std::string left = sequence.CleanUp();
    if (!console.AtColumnOne()) console.LineBreak();
    console.Finish();
    errors << "Error: " << what << left << std::endl;
    sequence.Foretell();
    return finish(1);
  };
  int status;
  try {
    status = sequence.Run(arguments);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const LateWriterError& e) {
    return fail(e.Told(errors_on_terminal));
  } catch (const FailedBeforeASignal& e) {
    return end_as(e.signal_number(), fail(e.what()));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  console.Finish();
  status = finish(status);
  if (int signal_number = sequence.ending_signal()) return end_as(signal_number, status);
  return status;
}

int VelmoxProcess(const std::vector<std::string>& arguments, FileSystem& fs) {
  if (std::optional<std::string> information = InformationAsked(arguments, fs)) {
    return PrintOut("velmox", *information);
  }
  const LeadingWord quiet = ReadQuiet(arguments, fs);
  std::string held;  // a quiet run's transcript
  std::unique_ptr<ConsoleBackend> backend = quiet.given ? std::make_unique<TranscriptBackend>(held)
                                                        : ConsoleFor(kStandardOutput, ConsoleUse::kScreen);
  std::ostringstream errors;
  const bool errors_on_terminal = IsTerminal(kStandardError);
  int status, signal_number = 0;
  {
    Console console(*backend);
    status = RunVelmox(quiet.rest, fs, console, errors, errors_on_terminal, &signal_number);
  }
  backend.reset();
  // A quiet run that stopped, or that a signal ended, shows what it did.
  if (quiet.given && (status != 0 || signal_number != 0)) WriteAll(kStandardOutput, held);
  WriteAll(kStandardError, ForStandardError(errors.str(), errors_on_terminal, ErrorText::kEscapedAlready));
  if (signal_number != 0) EndAs(signal_number);
  return status;
}

}  // namespace velmox
