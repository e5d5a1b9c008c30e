// What a run settles before it writes anything, and the one table of the
// conditions that stop it.
//
// The run plan holds each of the run's files found once (a FileRecord), the
// open INI file and log, and the settings.  Each condition that stops a run
// is a function of the plan that gives a problem or none, and one row of the
// table, with the step that finds its facts and velmox's words.  velmox runs
// the rows stage by stage, each after its step, stopping at the first
// problem; velmox-check runs them through a read-only view of the disk and
// reports every problem as an error.
#ifndef VELMOX_DRIVER_RUN_CHECKS_H_
#define VELMOX_DRIVER_RUN_CHECKS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "driver/command_tail.h"
#include "platform/file_record.h"
#include "platform/file_system.h"
#include "platform/presence.h"
#include "platform/progress.h"
#include "platform/trust.h"

namespace velmox {

inline constexpr char TmpFile[] = "VELMOX.TMP";

// Whether a path looks like one written for DOS (a drive letter and colon at
// its start, or a backslash) where that is no path (Linux: it names a file of
// that very name).  Never on Windows, where it is the path it looks like.
bool LooksLikeDosPath(const std::string& path);

struct RunPlan {
  FileRecord ini;
  Presence ini_presence;
  std::optional<Untrusted> ini_untrusted;  // why the INI file is not trusted

  Settings settings;  // LogFile and OutputFile first, the rest once trusted
  FileRecord log;
  Presence log_presence;
  FileRecord bulletin;
  FileRecord tmp;                 // VELMOX.TMP, in the current directory
  FileRecord bulletin_temporary;  // beside the bulletin
  FileRecord log_copy;            // beside the log, should it lie on another file system
  // The first of the run's files whose directory another run has locked, as
  // messages show it.
  std::optional<std::string> busy;
  // The locks once held, the files were not what the names stage found: the
  // locks were let go, and the stage is to find the files again.
  bool find_again = false;
};

// A condition that stops a run.
enum class CheckId {
  kIniPresent,        // the INI file is there to be read
  kIniTrusted,        // no account but this one and root can change the INI file
  kLogFileNamed,      // [Config] gives LogFile a value
  kLogPresent,        // the log is there to be read
  kOutputFileNamed,   // [Config] gives OutputFile a value
  kThreeFiles,        // LogFile, OutputFile and VELMOX.TMP are three files
  kNotLocked,         // no other run uses the same directories
  kReplaceable,       // no file to replace has other hard links, nor is the INI file
  kTemporaryNames,    // no temporary name is the INI file, the log or the bulletin
  kTmpCreatable,      // nothing but a regular file stands at VELMOX.TMP
  kBulletinWritable,  // the bulletin's directory is there, OutputFile no directory
  kMayCreate,         // this account may create files where the temporary files go
  kLogReplaceable,    // condensing: this account may create and rename in the log's directory
  kOwnerGivable,      // the new files can be given the old ones' owner and group
  kModesKept,         // on a file system without modes, the new files show the old ones'
};

// When velmox meets a check: once the INI file is found, while it reads the
// names of the log and the bulletin and finds those files, once it has read
// the other settings, at the start of the log phase or of the bulletin
// phase; or never ahead, the operation itself telling (velmox-check
// foretells it).
enum class CheckStage { kIniFound, kNames, kSettings, kLogPhase, kBulletinPhase, kOperation };

struct Problem {
  Problem(CheckId check, std::string file, std::string finding, std::string failure = "",
          std::optional<std::string> done = std::nullopt)
      : check(check),
        file(std::move(file)),
        finding(std::move(finding)),
        failure(std::move(failure)),
        done(std::move(done)) {}

  CheckId check;
  std::string file;     // the file it is about, as messages show it
  std::string finding;  // what velmox-check says of it, and what to do
  // For a check without a console message of its own, the failure as
  // velmox says it after "Error: ".
  std::string failure;
  // What velmox says of it once it has acted on what it found (an empty
  // file deleted), when that differs from the finding.
  std::optional<std::string> done;
  // Where in the INI file the line it is about starts, for a finding that
  // names one: a line of velmox-check's own about that line says the same.
  std::optional<std::uint64_t> ini_line;
  // The file may well be there, but could not be opened (a permission, too
  // many open files): the console must not say it does not exist.
  bool unreadable = false;
  // What a program that only reads the INI file and the log (velmox-report)
  // says of it, the file named as given ("cannot read the log sorvik.log: it
  // does not exist"); nothing where such a program goes on: an empty log
  // holds no runs, and an INI file it could open that another account can
  // change says only what its runner may read anyway.
  std::optional<std::string> for_reader;
  // For a file that cannot be trusted, why: root may read any file, so a
  // program that reads as root keeps the trust rule all the same.
  std::optional<Untrusted> untrusted;

  const std::string& cause() const { return done ? *done : finding; }
};

// How a program makes the plan.  velmox acts on what it finds: an empty INI
// file or log is deleted, and the locks are taken and kept in `locks`.
// velmox-check (`locks` null) only looks: whether another run holds a lock.
struct PlanMaking {
  FileSystem& fs;
  IniName ini_name;
  Progress& progress;  // a step for every lookup in the INI file
  std::vector<std::unique_ptr<FileLock>>* locks = nullptr;
  // How often the files were not what was found, once the locks were held.
  int found_changed = 0;
  bool acts() const { return locks != nullptr; }
};

// What velmox shows on the console when a check stops a run: `breaks` line
// breaks, then on a row of its own the text before the problem's file, the
// file (when `names_file`), the text after; the problem's cause then goes to
// standard error when `cause_line`.
struct StopMessage {
  int breaks = 0;
  std::string_view before;
  bool names_file = true;
  std::string_view after;
  bool cause_line = true;
  // In place of `after` for a file that could not be opened (the system's
  // reason is in the cause line); empty: `after` all the same.
  std::string_view after_unreadable = "";
};

// Who meets a check: every program that reads the run's files as a run
// does (velmox-report reads the INI file and the log), or a run alone, which
// goes on to the bulletin, the temporary files and the locks.
enum class CheckReach { kReaders, kRuns };

// One row of the check table: the check, when velmox meets it, the step
// that finds the facts it looks at (none: the plan holds them by then), the
// function that tells, velmox's console message (none: velmox fails with
// "Error: " and the problem's failure), whether the later rows look at what
// this one found: after its problem (a name missing, the log absent) they
// would speak of files the run never reaches, so velmox-check, which goes
// on past a problem, looks no further; and who meets it.
struct RunCheck {
  CheckId id;
  CheckStage stage;
  void (*step)(PlanMaking& making, RunPlan& plan);
  std::optional<Problem> (*find)(FileSystem& fs, const RunPlan& plan);
  std::optional<StopMessage> stop_message;
  bool later_rows_depend = false;
  CheckReach reach = CheckReach::kRuns;
};

// Every check, in the order a run meets them.
std::span<const RunCheck> RunChecks();

// Plan steps shared by velmox and velmox-check (the rows name them): the
// INI file found and opened, and whether it is trusted; the log, once
// LogFile is known; the bulletin and the temporary names, once OutputFile
// is; the locks.
void FindIni(PlanMaking& making, RunPlan& plan);
void FindLog(PlanMaking& making, RunPlan& plan);
void FindBulletin(PlanMaking& making, RunPlan& plan);
// Acting, once the locks are held, it looks again (ChangedSinceFound): the
// files changed, it lets the locks go and sets `find_again`, and the third
// time stops the run as another run's lock does.
void LockDirectories(PlanMaking& making, RunPlan& plan);
// The directories a run locks, each once by its identity, with the name of
// the first of the run's files it holds (VELMOX.TMP, the log, the bulletin).
struct LockedDirectory {
  HeldDirectory directory;
  std::string shown;
};
std::vector<LockedDirectory> DirectoriesToLock(const RunPlan& plan);
// The first of the run's files (the log, the bulletin, VELMOX.TMP) whose
// name no longer leads where the plan found it: another file put in its
// place, as another run does when it condenses the log and writes the
// bulletin, or a file where there was none, or none where there was one.
// As messages show it; nothing when all are as found.
std::optional<std::string> ChangedSinceFound(FileSystem& fs, const RunPlan& plan);

// The command that gives a file to `account` (and the group a file of that
// account gets in the file's directory), for the sysop to paste.
std::string ChownFix(FileSystem& fs, const FileRecord& file, std::uint32_t account);
// For a run as root: the files it replaces that belong to another owner or
// group than the account of their directory could give, so that account's
// own runs would stop on them, each with its fix.
std::vector<Problem> StopsTheOwnersRuns(FileSystem& fs, const RunPlan& plan);

// Whether the run will leave the log as it is because it cannot keep the
// BBS's order across the rename here (what only a replacement meets is then
// never met).
bool CondensingRefused(FileSystem& fs, const RunPlan& plan);

}  // namespace velmox

#endif  // VELMOX_DRIVER_RUN_CHECKS_H_
