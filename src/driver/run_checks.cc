#include "driver/run_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config/ini.h"
#include "config/settings.h"
#include "log/log_phase.h"
#include "platform/atomic_file.h"
#include "platform/line_ends.h"
#include "platform/paths.h"
#include "platform/trust.h"
#include "platform/walk.h"
#include "platform/writers.h"
#include "text/shown.h"

namespace velmox {

namespace {

using Kind = Presence::Kind;

constexpr char kNotAFile[] =
    "something that is not a regular file stands at this temporary name; velmox stops there: remove it";
constexpr char kAnothersFile[] =
    "another account's file stands at this temporary name in a sticky directory; velmox stops there: have it "
    "removed, or run velmox in a directory of the BBS's own";

// "; 'VELMOX.INI' is there: Linux tells upper and lower case apart", when
// the name is missing but one that differs only in letter case is there, or
// for a missing directory of the name, one of the directory's name (where
// the walk to the file found it missing).  The name found is another
// account's text: its control bytes are escaped.
std::string CaseHint(FileSystem& fs, const FileRecord& file) {
  const Place* missing = file.place.directory.held() ? &file.place
                         : file.missing_directory    ? &*file.missing_directory
                                                     : nullptr;
  std::optional<std::string> other;
  if (missing && missing->directory.held() && !missing->name.empty() && missing->name != ".") {
    other = fs.OtherCaseName(*missing);
  }
  if (!other) return "";
  return "; '" + EscapedControls(*other) + "' is there: " + std::string(kCaseApart);
}

// Why a file is not present, in words a sysop reads (`what` is "" for the
// INI file itself, "the log " for the log), as velmox-check foretells it and
// as velmox says it once it has deleted an empty file; a relative name says
// where it was looked for.  A program that only reads says it of the file
// `named` ("the INI file ", "the log ") as given, and reads an empty file as
// one that holds nothing when `empty_read` (the log: no runs).
Problem Absence(FileSystem& fs, CheckId check, const std::string& what, const std::string& named,
                const FileRecord& file, const Presence& presence, bool empty_read) {
  std::string reason;
  std::optional<std::string> done;
  std::optional<std::string> read_reason;  // where a reader says other words
  switch (presence.kind) {
    case Kind::kPresent: break;
    case Kind::kMissing:
      reason = presence.error == ENOENT ? "does not exist"
                                        : std::string("cannot be found: ") + std::strerror(presence.error);
      break;
    case Kind::kUnreadable: reason = std::string("cannot be read: ") + std::strerror(presence.error); break;
    case Kind::kEmpty:
      reason = "is empty: velmox would delete it";
      done = "was empty and has been deleted";
      read_reason = "is empty";
      break;
    case Kind::kDirectory: reason = "is a directory"; break;
    case Kind::kNotRegular: reason = "is not a regular file"; break;
  }
  std::string where;
  if (!IsAbsolutePath(file.path)) {
    // Where the current directory is gone, the reason stands alone.
    if (HeldDirectory here = fs.CurrentDirectory(); here.held()) where = " (looked for in " + here.path() + ")";
  }
  if (done) done = what + *done + where;
  std::string hint = presence.kind == Kind::kMissing && presence.error == ENOENT ? CaseHint(fs, file) : "";
  Problem problem{check, file.shown, what + reason + where + hint, "", done};
  // A name the system could not look up for a reason that says nothing of
  // the file (a directory on the way that may not be searched, too many open
  // files) may well name one.
  const bool named_none = presence.error == ENOENT || presence.error == ENOTDIR || presence.error == ENAMETOOLONG;
  problem.unreadable = presence.kind == Kind::kUnreadable || (presence.kind == Kind::kMissing && !named_none);
  if (presence.kind != Kind::kEmpty || !empty_read) {
    problem.for_reader = "cannot read " + named + file.path + ": it " +
                         (read_reason ? *read_reason : reason + where + hint);
  }
  return problem;
}

std::optional<Problem> IniPresent(FileSystem& fs, const RunPlan& plan) {
  // A link the walk refused is told by the trust check.
  if (plan.ini_presence.present() || plan.ini_untrusted) return std::nullopt;
  return Absence(fs, CheckId::kIniPresent, "", "the INI file ", plan.ini, plan.ini_presence, false);
}

std::optional<Problem> IniTrusted(FileSystem&, const RunPlan& plan) {
  if (!plan.ini_untrusted) return std::nullopt;
  const Untrusted& why = *plan.ini_untrusted;
  std::string failure = "cannot use " + plan.ini.shown + ": " + why.reason;
  if (why.owner) {
    failure += "; run Velmox as the account that owns the BBS's files, or " + why.mend;
  } else if (!why.mend.empty()) {
    failure += "; " + why.mend;
  }
  failure += ".";
  Problem problem{CheckId::kIniTrusted, plan.ini.shown, failure, failure};
  problem.untrusted = why;
  // A link the walk refused was not opened: nothing is read through it.
  if (!plan.ini_presence.present()) problem.for_reader = failure;
  return problem;
}

std::optional<Problem> Named(const RunPlan& plan, CheckId id, const std::string& value, const char* key) {
  if (!value.empty() || !plan.ini_presence.file) return std::nullopt;
  ReadableFile& ini = *plan.ini_presence.file;
  std::optional<NotFound> why = WhyNotFound(ini, "Config", key);
  std::string cause = why ? NotFoundWords(*why, "Config", key, EditorLineNumbers(ini, {why->offset})[0])
                          : std::string("[Config] has no line that begins with ") + key + "= and a value";
  Problem problem(id, plan.ini.shown,
                  std::string("no ") + key + ": velmox stops; " + cause + "; write " + key +
                      "= under [Config], at the very start of a line");
  if (why && why->kind != NotFound::Kind::kLfOnly && why->kind != NotFound::Kind::kNoSection &&
      why->kind != NotFound::Kind::kByteOrderMark) {
    problem.ini_line = why->offset;
  }
  problem.for_reader = plan.ini.path + ": " + problem.finding;
  return problem;
}

std::optional<Problem> LogFileNamed(FileSystem&, const RunPlan& plan) {
  return Named(plan, CheckId::kLogFileNamed, plan.settings.LogFile, "LogFile");
}

std::optional<Problem> OutputFileNamed(FileSystem&, const RunPlan& plan) {
  // With both names missing only LogFile is reported, as a run stops there before it looks up
  // OutputFile.
  if (plan.settings.LogFile.empty()) return std::nullopt;
  return Named(plan, CheckId::kOutputFileNamed, plan.settings.OutputFile, "OutputFile");
}

std::optional<Problem> LogPresent(FileSystem& fs, const RunPlan& plan) {
  if (plan.settings.LogFile.empty() || plan.log_presence.present()) return std::nullopt;
  return Absence(fs, CheckId::kLogPresent, "the log ", "the log ", plan.log, plan.log_presence, true);
}

// FindBulletin fills the records of the bulletin and the temporary names only when both names are
// given. A check that looks at those records must ask this first, or it would judge empty ones.
bool BothNamed(const RunPlan& plan) { return !plan.settings.LogFile.empty() && !plan.settings.OutputFile.empty(); }

std::optional<Problem> ThreeFiles(FileSystem&, const RunPlan& plan) {
  if (!BothNamed(plan)) return std::nullopt;
  if (!SameFile(plan.log, plan.bulletin) && !SameFile(plan.log, plan.tmp) && !SameFile(plan.bulletin, plan.tmp)) {
    return std::nullopt;
  }
  // The clash comes from the names configured, so the problem is filed under the INI file and not
  // under one of the three.
  return Problem{CheckId::kThreeFiles, plan.ini.shown,
                 std::string("LogFile, OutputFile and ") + TmpFile + " must be three different files", ""};
}

std::optional<Problem> NotLocked(FileSystem&, const RunPlan& plan) {
  // LockDirectories sets busy at the first directory it finds locked, so one file is named even
  // when several directories are in use.
  if (!plan.busy) return std::nullopt;
  return Problem{CheckId::kNotLocked, *plan.busy, "another Velmox run is using it now", ""};
}

// The files a run replaces: the bulletin, and the log when it condenses.
std::vector<const FileRecord*> Replaced(const RunPlan& plan) {
  // The pointers lead into the plan and are valid only as long as it is. Callers compare them with
  // &plan.log to tell the two files apart, and the bulletin comes first, so its problem is the one
  // told when both files have the same kind.
  std::vector<const FileRecord*> files{&plan.bulletin};
  if (plan.settings.CondenseLog) files.push_back(&plan.log);
  return files;
}

std::optional<Problem> Replaceable(FileSystem&, const RunPlan& plan) {
  if (!BothNamed(plan)) return std::nullopt;
  // Hard links are looked for in both files before either is compared with the INI file. If the
  // bulletin is the INI file and only the log has a second hard link, the log's problem is the one
  // returned.
  for (const FileRecord* file : Replaced(plan)) {
    if (std::optional<FileError> problem = HardLinkProblem(*file)) {
      return Problem{CheckId::kReplaceable, file->shown,
                     std::string(file == &plan.log ? "the log" : "the bulletin") +
                         " has other hard links, so velmox will not replace it; use a symbolic link",
                     problem->what()};
    }
  }
  for (const FileRecord* file : Replaced(plan)) {
    if (SameFile(*file, plan.ini)) {
      return Problem{CheckId::kReplaceable, file->shown, "this is the INI file itself: velmox will not replace it",
                     FileError("replace", file->shown, "it is the INI file").what()};
    }
  }
  return std::nullopt;
}

std::optional<Problem> TemporaryNames(FileSystem&, const RunPlan& plan) {
  if (!BothNamed(plan)) return std::nullopt;
  std::vector<const FileRecord*> temporaries{&plan.tmp};
  if (!plan.bulletin.at_start || plan.bulletin.at_start->type != FileType::kOther) {
    temporaries.push_back(&plan.bulletin_temporary);
  }
  if (plan.settings.CondenseLog) temporaries.push_back(&plan.log_copy);
  const std::pair<const FileRecord*, const char*> kept[] = {
      {&plan.ini, "the INI file"}, {&plan.log, "the log"}, {&plan.bulletin, "the bulletin"}};
  for (const FileRecord* temporary : temporaries) {
    for (const auto& [file, what] : kept) {
      if (SameFile(*temporary, *file)) {
        // Named too where it is spelt otherwise (in other case).
        std::string which = what + (file->shown == temporary->shown ? "" : ", " + file->shown);
        return Problem{CheckId::kTemporaryNames, temporary->shown,
                       "this temporary name of velmox's is " + which + "; rename one",
                       FileError("create", temporary->shown, "it is " + which).what()};
      }
    }
  }
  return std::nullopt;
}

// velmox-check's words for what TemporaryNameProblem found at a name.
const char* FindingOf(const FileInfo& there) { return there.type == FileType::kRegular ? kAnothersFile : kNotAFile; }

std::optional<Problem> TmpCreatable(FileSystem& fs, const RunPlan& plan) {
  if (!BothNamed(plan)) return std::nullopt;
  // FindBulletin recorded VELMOX.TMP without following links, so a symbolic link at that name is
  // judged as the link it is. Reading *plan.tmp.name relies on a problem being given only when
  // something stands there.
  if (std::optional<FileError> problem = TemporaryNameProblem(fs, plan.tmp.place, plan.tmp.name)) {
    return Problem{CheckId::kTmpCreatable, plan.tmp.shown, FindingOf(*plan.tmp.name), problem->what()};
  }
  return std::nullopt;
}

std::optional<Problem> BulletinWritable(FileSystem& fs, const RunPlan& plan) {
  if (!BothNamed(plan)) return std::nullopt;
  const FileRecord& bulletin = plan.bulletin;
  if (std::optional<FileError> problem = TargetProblem(fs, bulletin)) {
    bool directory = bulletin.at_start->type == FileType::kDirectory;
    return Problem{CheckId::kBulletinWritable, bulletin.shown,
                   directory ? "OutputFile is a directory; name the bulletin file itself"
                             : "OutputFile is a device or FIFO of another account, which could hold the run; "
                               "velmox writes only into its own or root's",
                   problem->what()};
  }
  if (bulletin.at_start && bulletin.at_start->type == FileType::kOther) return std::nullopt;  // written into
  const HeldDirectory& directory = bulletin.place.directory;
  if (!directory.held()) {
    // A directory on the way that may not be searched is there all the same.
    const bool missing = directory.error() == ENOENT || directory.error() == ENOTDIR;
    std::string hint = missing ? CaseHint(fs, bulletin) : "";
    std::string finding = missing ? "the bulletin's directory does not exist"
                                  : std::string("the bulletin's directory cannot be reached: ") +
                                        std::strerror(directory.error());
    return Problem{CheckId::kBulletinWritable, bulletin.shown, finding + hint,
                   FileError("create", plan.bulletin_temporary.shown, directory.error()).what() + hint};
  }
  const FileRecord& temporary = plan.bulletin_temporary;
  if (std::optional<FileError> problem = TemporaryNameProblem(fs, temporary.place, temporary.name)) {
    return Problem{CheckId::kBulletinWritable, temporary.shown, FindingOf(*temporary.name), problem->what()};
  }
  return std::nullopt;
}

std::optional<Problem> MayCreate(FileSystem& fs, const RunPlan& plan) {
  // A directory that could not be held (too many open files, say) is no
  // permission problem: the failure itself tells its reason.
  if (!BothNamed(plan) || !plan.tmp.place.directory.held()) return std::nullopt;
  if (!fs.MayWriteIn(plan.tmp.place.directory)) {
    return Problem{CheckId::kMayCreate, plan.tmp.shown,
                   "velmox cannot create its condensed log in the current directory", ""};
  }
  const FileRecord& bulletin = plan.bulletin;
  bool device = bulletin.at_start && bulletin.at_start->type != FileType::kRegular;
  if (!device && bulletin.place.directory.held() && !fs.MayWriteIn(bulletin.place.directory)) {
    return Problem{CheckId::kMayCreate, bulletin.shown, "velmox may not create files in the bulletin's directory", ""};
  }
  return std::nullopt;
}

}  // namespace

bool CondensingRefused(FileSystem& fs, const RunPlan& plan) {
  return plan.settings.CondenseLog && plan.log_presence.file &&
         WhyOrderCannotBeKept(fs, *plan.log_presence.file).has_value();
}

namespace {

// The log's directory must let this account create the condensed log's copy
// there (when the log lies on another file system than VELMOX.TMP) and
// rename over the log; in a sticky directory (as /tmp) only the log's owner
// or the directory's may.
std::optional<Problem> LogReplaceable(FileSystem& fs, const RunPlan& plan) {
  if (!BothNamed(plan) || !plan.settings.CondenseLog || !plan.log.IsRegular()) return std::nullopt;
  if (CondensingRefused(fs, plan)) return std::nullopt;
  const HeldDirectory& directory = plan.log.place.directory;
  if (!directory.held()) return std::nullopt;
  const FileInfo& info = directory.info();
  const HeldDirectory& tmp_directory = plan.tmp.place.directory;
  bool elsewhere = tmp_directory.held() && tmp_directory.info().id.device != info.id.device;
  const std::string copy = elsewhere ? " (it lies on another file system than " + std::string(TmpFile) +
                                           ", so velmox makes the condensed log's copy beside it)"
                                     : "";
  const std::uint32_t me = fs.RunningAccount();
  const std::string shown = DirectoryOf(plan.log.real);
  const std::string where = shown == "." ? "the current directory" : shown;
  if (fs.IsMountPoint(plan.log.place)) {
    return Problem{CheckId::kLogReplaceable, plan.log.shown,
                   "the log is a mount point (a file mounted at its name), which no rename can replace, so "
                   "condensing stops there; condense the file where it is mounted from, or set CondenseLog=No",
                   ""};
  }
  if (!fs.MayWriteIn(directory)) {
    if (tmp_directory.held() && tmp_directory.info().id == info.id) return std::nullopt;  // VELMOX.TMP's check says it
    return Problem{CheckId::kLogReplaceable, plan.log.shown,
                   "velmox run as " + fs.AccountName(me) + " may not create and rename files in the log's directory, " +
                       where + copy +
                       ", so condensing stops there; run velmox as the account that owns that directory, let this "
                       "account write it, or set CondenseLog=No",
                   ""};
  }
  const std::uint32_t owner = plan.log.at_start->owner;
  if ((info.mode & 01000) && me != 0 && owner != me && info.owner != me) {
    return Problem{CheckId::kLogReplaceable, plan.log.shown,
                   "the log's directory, " + where +
                       ", is sticky (as /tmp), where only a file's owner may replace "
                       "it, and the log belongs to " +
                       fs.AccountName(owner) + "; run velmox as " + fs.AccountName(owner) + ", or set CondenseLog=No",
                   ""};
  }
  return std::nullopt;
}

std::string Owners(FileSystem& fs, const FileInfo& file) {
  return fs.AccountName(file.owner) + ":" + fs.GroupName(file.group);
}

// Tells the files apart by address, so it must be given a pointer from Replaced(); a copy of the
// log's record would be called the bulletin.
std::string ReplacedName(const RunPlan& plan, const FileRecord* file) {
  return file == &plan.log ? "the log" : "the bulletin";
}

std::optional<Problem> OwnerGivable(FileSystem& fs, const RunPlan& plan) {
  if (!BothNamed(plan)) return std::nullopt;
  for (const FileRecord* file : Replaced(plan)) {
    if (file == &plan.log && CondensingRefused(fs, plan)) continue;
    if (file->IsRegular() && !fs.MayGiveOwnerOf(*file->at_start)) {
      const std::uint32_t me = fs.RunningAccount(), owner = file->at_start->owner;
      std::string run_as = owner != 0 && owner != me ? "run velmox as " + fs.AccountName(owner) + ", or " : "";
      return Problem{CheckId::kOwnerGivable, file->shown,
                     ReplacedName(plan, file) + " belongs to " + Owners(fs, *file->at_start) +
                         ", which velmox run as " + fs.AccountName(me) +
                         " cannot give the new file, so it stops there; " + run_as + "as root, give the file to " +
                         fs.AccountName(me) + ": " + ChownFix(fs, *file, me),
                     ""};
    }
  }
  return std::nullopt;
}

// Where a file system has no modes or owners (it refuses to set them), a
// new file shows what that file system gives it, and velmox stops before
// the rename unless that is what the old file shows.  A log whose file
// system leases cannot keep the BBS's order is left as it is.
std::optional<Problem> ModesKept(FileSystem& fs, const RunPlan& plan) {
  if (!BothNamed(plan)) return std::nullopt;
  for (const FileRecord* file : Replaced(plan)) {
    if (!file->IsRegular()) continue;
    if (file == &plan.log && CondensingRefused(fs, plan)) continue;
    std::optional<FileInfo> fresh = fs.ModesFixed(file->place);
    if (!fresh) continue;
    const FileRecord& temporary = file == &plan.log ? plan.tmp : plan.bulletin_temporary;
    if (std::optional<FileError> unkept = UnkeptModes(temporary.shown, *fresh, *file->at_start, *file, 0)) {
      std::string why = unkept->what();
      return Problem{CheckId::kModesKept, file->shown,
                     ReplacedName(plan, file) + ": " + why.substr(why.find(": ") + 2) +
                         ", so velmox stops before it replaces it; give it what new files there show, or set " +
                         (file == &plan.log ? "CondenseLog=No" : "OutputFile to a file elsewhere"),
                     why};
    }
  }
  return std::nullopt;
}

// The steps of the names stage that only a row needs: LogFile and
// OutputFile looked up, each when its check is next.
std::string LookUpName(PlanMaking& making, const RunPlan& plan, std::string_view name) {
  // Both the key and the open INI file are dereferenced untested: the name must be one FindIniKey
  // knows under Config, and FindIni must have left ini_presence.file open.
  const IniKey& key = *FindIniKey("Config", name);
  return GetIniValue(IniLookup{*plan.ini_presence.file, making.progress}, key.section, key.name, key.default_value);
}
void ReadLogFile(PlanMaking& making, RunPlan& plan) { plan.settings.LogFile = LookUpName(making, plan, "LogFile"); }
void ReadOutputFile(PlanMaking& making, RunPlan& plan) {
  plan.settings.OutputFile = LookUpName(making, plan, "OutputFile");
}

// Another run that went from start to end between the finding and the
// locking has condensed the log and written the bulletin anew: once the
// locks are held no other run can, so the files are found again.  A run
// that keeps finding them changed stops as a run that meets another run's
// lock.
void LookAgainUnderTheLocks(PlanMaking& making, RunPlan& plan) {
  constexpr int kFindings = 3;
  std::optional<std::string> changed = ChangedSinceFound(making.fs, plan);
  if (!changed) return;
  making.locks->clear();
  if (++making.found_changed == kFindings) {
    plan.busy = *changed;
  } else {
    plan.find_again = true;
  }
}

constexpr RunCheck kChecks[] = {
    {CheckId::kIniPresent, CheckStage::kIniFound, FindIni, IniPresent,
     StopMessage{
         .before = "Error: Initialization file ", .after = " does not exist.", .after_unreadable = " cannot be read."},
     false, CheckReach::kReaders},
    {CheckId::kIniTrusted, CheckStage::kIniFound, nullptr, IniTrusted, std::nullopt, false, CheckReach::kReaders},
    {CheckId::kLogFileNamed, CheckStage::kNames, ReadLogFile, LogFileNamed,
     StopMessage{.before = "Sorry, you must specify 'LogFile' in the ", .after = " file ..."}, true,
     CheckReach::kReaders},
    {CheckId::kLogPresent, CheckStage::kNames, FindLog, LogPresent,
     StopMessage{.breaks = 2,
                 .before = "Error: Log file ",
                 .after = " does not exist.",
                 .after_unreadable = " cannot be read."},
     true, CheckReach::kReaders},
    {CheckId::kOutputFileNamed, CheckStage::kNames, ReadOutputFile, OutputFileNamed,
     StopMessage{.before = "Sorry, you must specify 'OutputFile' in the ", .after = " file ..."}, true},
    {CheckId::kThreeFiles, CheckStage::kNames, FindBulletin, ThreeFiles,
     StopMessage{.breaks = 1,
                 .before = "Error: LogFile, OutputFile and VELMOX.TMP must be three different files.",
                 .names_file = false,
                 .after = "",
                 .cause_line = false},
     true},
    {CheckId::kNotLocked, CheckStage::kNames, LockDirectories, NotLocked,
     StopMessage{.breaks = 1, .before = "Error: another Velmox run is using ", .after = ".", .cause_line = false},
     true},
    {CheckId::kReplaceable, CheckStage::kSettings, nullptr, Replaceable, std::nullopt},
    {CheckId::kTemporaryNames, CheckStage::kSettings, nullptr, TemporaryNames, std::nullopt},
    {CheckId::kTmpCreatable, CheckStage::kLogPhase, nullptr, TmpCreatable, std::nullopt},
    {CheckId::kBulletinWritable, CheckStage::kBulletinPhase, nullptr, BulletinWritable, std::nullopt},
    {CheckId::kMayCreate, CheckStage::kOperation, nullptr, MayCreate, std::nullopt},
    {CheckId::kLogReplaceable, CheckStage::kOperation, nullptr, LogReplaceable, std::nullopt},
    {CheckId::kOwnerGivable, CheckStage::kOperation, nullptr, OwnerGivable, std::nullopt},
    {CheckId::kModesKept, CheckStage::kOperation, nullptr, ModesKept, std::nullopt},
};

}  // namespace

bool LooksLikeDosPath(const std::string& path) {
  if (kDosPathsAreNative) return false;  // Windows: such a path is a path
  bool drive = path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive || path.find('\\') != std::string::npos;
}

std::span<const RunCheck> RunChecks() { return kChecks; }

void FindIni(PlanMaking& making, RunPlan& plan) {
  FileSystem& fs = making.fs;
  const IniName& name = making.ini_name;
  Walked walked = Walk(fs, name.path, LastLink::kFollow);
  if (!walked.refused) {
    plan.ini = RecordWalked(fs, name.shown, name.path, walked);
  } else {
    // A link the rule for links of other accounts will not follow: the
    // trust check names it from the walk that refused it, and nothing is
    // opened through that link.
    plan.ini = RecordName(fs, name.shown, name.path, walked);
    if (!walked.steps.empty()) plan.ini_untrusted = WhyUntrusted(fs, walked.steps, walked.steps.back().info);
    if (plan.ini_untrusted) return;
  }
  plan.ini_presence = LookForFile(fs, plan.ini);
  if (making.acts()) DeleteIfEmpty(fs, plan.ini, plan.ini_presence);
  if (plan.ini_presence.present()) {
    plan.ini_untrusted = WhyUntrusted(fs, plan.ini.steps, plan.ini_presence.file->Info());
  }
}

void FindLog(PlanMaking& making, RunPlan& plan) {
  if (plan.settings.LogFile.empty()) return;
  plan.log = RecordFile(making.fs, plan.settings.LogFile, plan.settings.LogFile);
  plan.log_presence = LookForFile(making.fs, plan.log);
  if (making.acts()) DeleteIfEmpty(making.fs, plan.log, plan.log_presence);
}

void FindBulletin(PlanMaking& making, RunPlan& plan) {
  if (plan.settings.LogFile.empty() || plan.settings.OutputFile.empty()) return;
  FileSystem& fs = making.fs;
  plan.bulletin = RecordFile(fs, plan.settings.OutputFile, plan.settings.OutputFile);
  // A bare name places VELMOX.TMP in the current directory. Links are not followed, so the record
  // describes what stands at that name itself.
  plan.tmp = RecordFile(fs, TmpFile, TmpFile, /*follow_links=*/false);
  plan.bulletin_temporary = RecordBeside(fs, plan.bulletin, kTemporarySuffix);
  // Built from plan.log, so FindLog must have run before this step.
  plan.log_copy = RecordBeside(fs, plan.log, kTemporarySuffix);
}

std::string ChownFix(FileSystem& fs, const FileRecord& file, std::uint32_t account) {
  const HeldDirectory& directory = file.place.directory;
  std::uint32_t group = fs.GroupForFileOf(account, directory.held() ? directory.info().group : 0);
  // For an account bbs, a group users and a file MAIL LOG this gives: chown bbs:users 'MAIL LOG'.
  return "chown " + fs.AccountName(account) + ":" + fs.GroupName(group) + " " + ForShell(file.shown);
}

std::vector<Problem> StopsTheOwnersRuns(FileSystem& fs, const RunPlan& plan) {
  std::vector<Problem> problems;
  if (!BothNamed(plan) || fs.RunningAccount() != 0) return problems;
  for (const FileRecord* file : Replaced(plan)) {
    const HeldDirectory& directory = file->place.directory;
    // In a directory owned by root there is no other account whose runs could stop, so the file is
    // passed over.
    if (!file->IsRegular() || !directory.held() || directory.info().owner == 0) continue;
    const std::uint32_t account = directory.info().owner;
    const FileInfo& info = *file->at_start;
    // Both owner and group must fit. With a directory of account 1000, a log owned by 0 is
    // reported, and so is one owned by 1000 whose group is not the one GroupForFileOf gives back.
    if (info.owner == account && fs.GroupForFileOf(account, info.group) == info.group) continue;
    problems.push_back(Problem{CheckId::kOwnerGivable, file->shown,
                               ReplacedName(plan, file) + " belongs to " + Owners(fs, info) + " in a directory of " +
                                   fs.AccountName(account) + ": velmox run as " + fs.AccountName(account) +
                                   " cannot give its new file that owner, so that account's own runs stop there; " +
                                   ChownFix(fs, *file, account),
                               ""});
  }
  return problems;
}

void LockDirectories(PlanMaking& making, RunPlan& plan) {
  plan.find_again = false;
  if (plan.settings.LogFile.empty() || plan.settings.OutputFile.empty()) return;
  for (const LockedDirectory& wanted : DirectoriesToLock(plan)) {
    if (!making.acts()) {
      if (!making.fs.IsLocked(wanted.directory)) continue;
      plan.busy = wanted.shown;
      return;
    }
    std::unique_ptr<FileLock> lock = making.fs.TryLock(wanted.directory);
    if (!lock) {
      plan.busy = wanted.shown;
      return;
    }
    making.locks->push_back(std::move(lock));
  }
  if (making.acts()) LookAgainUnderTheLocks(making, plan);
}

std::vector<LockedDirectory> DirectoriesToLock(const RunPlan& plan) {
  std::vector<LockedDirectory> directories;
  std::vector<FileId> seen;
  for (const FileRecord* file : {&plan.tmp, &plan.log, &plan.bulletin}) {
    const HeldDirectory& directory = file->place.directory;
    if (!directory.held()) continue;  // the run fails where it needs it
    // Directories are compared by identity, not by path. With VELMOX.TMP and the bulletin in one
    // directory and the log in another, the list has two entries, shown as VELMOX.TMP and the log.
    if (std::find(seen.begin(), seen.end(), directory.info().id) != seen.end()) continue;
    seen.push_back(directory.info().id);
    directories.push_back(LockedDirectory{directory, file->shown});
  }
  return directories;
}

std::optional<std::string> ChangedSinceFound(FileSystem& fs, const RunPlan& plan) {
  // The log as it was opened, the others as they were found.
  std::optional<FileInfo> log = plan.log_presence.file ? plan.log_presence.file->Info() : plan.log.at_start;
  const std::pair<const FileRecord*, const std::optional<FileInfo>*> files[] = {
      {&plan.log, &log}, {&plan.bulletin, &plan.bulletin.at_start}, {&plan.tmp, &plan.tmp.at_start}};
  for (const auto& [file, found] : files) {
    std::optional<FileInfo> now = fs.Stat(file->place);
    // Comparing has_value() catches a file that appeared or vanished, and makes sure that *found
    // holds a value before its id is read. Only identity counts: a log that grew from 1000 to 1500
    // bytes in place is unchanged, one renamed over it is not.
    if (now.has_value() != found->has_value() || (now && now->id != (*found)->id)) return file->shown;
  }
  return std::nullopt;
}

}  // namespace velmox
