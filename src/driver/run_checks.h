// What a run settles before it writes anything, and the one table of the
// conditions that stop it.
//
// The run plan holds each of the run's files found once (a FileRecord), the
// open INI file and log, and the settings.  Each condition that stops a run
// is a function of the plan that gives a problem or none.  velmox builds the
// plan step by step and runs each check where its facts are known, stopping
// at the first problem; velmox-check builds the whole plan through a
// read-only view of the disk and reports every problem as an error.
#ifndef VELMOX_DRIVER_RUN_CHECKS_H_
#define VELMOX_DRIVER_RUN_CHECKS_H_

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/settings.h"
#include "driver/command_tail.h"
#include "platform/file_record.h"
#include "platform/file_system.h"

namespace velmox {

inline constexpr char TmpFile[] = "VELMOX.TMP";

// Whether a file is there to be read (a regular file of at least one byte
// that can be opened for reading), and why not.
struct Presence {
  enum class Kind { kPresent, kMissing, kEmpty, kNotRegular, kDirectory, kUnreadable };
  Kind kind = Kind::kMissing;
  int error = 0;                       // the system's reason, for kMissing and kUnreadable
  std::unique_ptr<ReadableFile> file;  // open, when present or empty
  bool present() const { return kind == Kind::kPresent; }
};

// Looks without changing anything: an empty file is reported, not deleted.
Presence LookForFile(FileSystem& fs, const FileRecord& file);
// What velmox does with what it found: a regular file of length 0 is
// deleted, if right before the deletion it is still the file found, still
// empty and held open for writing by no program (a read lease, where one can
// be had, is held until after the deletion: a program that opens the file
// meanwhile breaks it); otherwise it is present, to be read as it now is,
// and true is given.  Anything that is not a regular file is left alone.
bool DeleteIfEmpty(FileSystem& fs, const FileRecord& file, Presence& presence);
// Both at once: whether `path` is present, an empty file deleted.
bool FileIsPresent(FileSystem& fs, const std::string& path);

// Whether a path looks like one written for DOS (a drive letter and colon at
// its start, or a backslash): on Linux it names a file of that very name.
bool LooksLikeDosPath(const std::string& path);

struct RunPlan {
  FileRecord ini;
  Presence ini_presence;
  std::optional<std::string> ini_untrusted;  // why the INI file is not trusted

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
};

// A condition that stops a run.
enum class CheckId {
  kIniPresent,        // "Error: Initialization file ... does not exist."
  kIniTrusted,        // an INI file that another account can change
  kLogFileNamed,      // "Sorry, you must specify 'LogFile' ..."
  kLogPresent,        // "Error: Log file ... does not exist."
  kOutputFileNamed,   // "Sorry, you must specify 'OutputFile' ..."
  kThreeFiles,        // LogFile, OutputFile and VELMOX.TMP are three files
  kNotLocked,         // no other run uses the same directories
  kReplaceable,       // no file to replace has other hard links, nor is the INI file
  kTemporaryNames,    // no temporary name is the INI file, the log or the bulletin
  kTmpCreatable,      // nothing but a regular file stands at VELMOX.TMP
  kBulletinWritable,  // the bulletin's directory is there, OutputFile no directory
  kMayCreate,         // this account may create files where the temporary files go
  kOwnerGivable,      // the new files can be given the old ones' owner and group
};

// When velmox meets a check: before it reads the settings, once it has read
// them, at the start of the log phase or of the bulletin phase; or never
// ahead, the operation itself telling (velmox-check foretells it).
enum class CheckStage { kNames, kSettings, kLogPhase, kBulletinPhase, kOperation };

struct Problem {
  CheckId check;
  std::string file;     // the file it is about, as messages show it
  std::string finding;  // what velmox-check says of it, and what to do
  // For a check without a console message of its own, the failure as
  // velmox says it after "Error: ".
  std::string failure;
};

struct RunCheck {
  CheckId id;
  CheckStage stage;
  std::optional<Problem> (*find)(FileSystem& fs, const RunPlan& plan);
};

// Every check, in the order a run meets them.
std::span<const RunCheck> RunChecks();
const RunCheck& RunCheckOf(CheckId id);

// Plan steps shared by velmox and velmox-check: the INI file found and
// opened, and whether it is trusted; the log, once LogFile is known; the
// bulletin and the temporary names, once OutputFile is.
void FindIni(FileSystem& fs, const IniName& name, RunPlan& plan);
void FindLog(FileSystem& fs, RunPlan& plan);
void FindBulletin(FileSystem& fs, RunPlan& plan);
// The directories a run locks, each once by its identity, with the name of
// the first of the run's files it holds (VELMOX.TMP, the log, the bulletin).
struct LockedDirectory {
  std::string directory;
  std::string shown;
};
std::vector<LockedDirectory> DirectoriesToLock(FileSystem& fs, const RunPlan& plan);

}  // namespace velmox

#endif  // VELMOX_DRIVER_RUN_CHECKS_H_
