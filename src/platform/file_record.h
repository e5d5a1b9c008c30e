// One of a run's files, found once: the name messages show, the place it is
// opened at (its directory held), where it really lies, and what it was when
// the run began.  The record travels from the checks to the replacement, so
// that each step works on what was found instead of looking the name up
// again.
#ifndef VELMOX_PLATFORM_FILE_RECORD_H_
#define VELMOX_PLATFORM_FILE_RECORD_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/walk.h"

namespace velmox {

struct FileRecord {
  std::string shown;  // as messages show it
  std::string path;   // as given
  // Where replacing it must put the new file: the path itself, or for a
  // symbolic link the file it leads to, so that the link stays a link.
  std::string real;
  // `real` made absolute with its directory resolved, to tell two names of
  // one file apart from two files.
  std::string resolved;
  // The file's name in its held directory (`real` as messages show it), and
  // the path's own name, the link itself when one was followed.
  Place place;
  Place named;
  // The file the name led to when the run began (links followed), and the
  // name itself (a link is kLink); nothing when there was none.
  std::optional<FileInfo> at_start;
  std::optional<FileInfo> name;
  // What the walk to it met: each directory and link, and the file.
  std::vector<WalkStep> steps;
  // Where the file's own directory led to nothing: its name in the
  // directory above, held.
  std::optional<Place> missing_directory;

  bool IsRegular() const { return at_start && at_start->type == FileType::kRegular; }
};

// Finds `path` once.  With `follow_links` false (a temporary name, which is
// never opened through a link) `real` is the path itself.  Fails when a link
// cannot be followed (the rule for another account's links, or a circle).
FileRecord RecordFile(FileSystem& fs, std::string shown, std::string path, bool follow_links = true);
// The records of a walk already made (with LastLink::kFollow), whatever it
// refused: of the file it reached, and of the path's own name (a last link
// not followed, as `follow_links` false gives it).
FileRecord RecordWalked(FileSystem& fs, std::string shown, std::string path, const Walked& walked);
FileRecord RecordName(FileSystem& fs, std::string shown, std::string path, const Walked& walked);

// Whether two records are one file: the same device and inode when both
// exist; else, or on a file system that shows one file another inode under
// each spelling, names in one directory that differ at most in letter case
// (a-z, A-Z), as on every file system that folds case.
bool SameFile(const FileRecord& a, const FileRecord& b);

// The record of the name `suffix` added to where `file` lies: a temporary
// file beside it, in the same held directory.
FileRecord RecordBeside(FileSystem& fs, const FileRecord& file, const std::string& suffix);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_FILE_RECORD_H_
