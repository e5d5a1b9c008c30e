// Replacing a file the BBS owns, whole or not at all, and as the BBS's file.
//
// ReplaceFile is the one way Velmox puts new contents under a user's file
// name: a finished temporary file gets the old file's owner, group,
// permission bits and extended attributes (its ACL among them) on its open
// descriptor, is flushed to disk and renamed over the old file.  AtomicFile
// writes such a temporary file beside its target; only Commit() puts it
// under the real name, and an AtomicFile dropped without Commit() removes
// it, leaving the old file as it was.
#ifndef VELMOX_PLATFORM_ATOMIC_FILE_H_
#define VELMOX_PLATFORM_ATOMIC_FILE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace velmox {

// The files of a run that no temporary file may ever be: the INI file, the
// log and the bulletin.
using KeptFiles = std::vector<std::string>;

// Whether two names are one file: the same resolved path, or for existing
// files the same device and inode.
bool SameFile(FileSystem& fs, const std::string& a, const std::string& b);

// Where the file lies that replacing `path` must replace: `path` itself, or
// for a symbolic link the file it leads to, so that the link stays a link.
std::string WhereToReplace(FileSystem& fs, const std::string& path);

// Fails, naming `shown`, when the regular file `real` could not be replaced
// without splitting it from its other hard links.
void CheckReplaceable(FileSystem& fs, const std::string& shown, const std::string& real);

// Creates the temporary file `path` new, never through a link, with
// permissions no wider than those of `replacing`, the file it is to replace
// (when there is one).  A regular file left at that name by a run that was
// killed is deleted first; anything else there, or a name that is one of
// `kept`, stops with a failure and is left alone.
std::unique_ptr<WritableFile> CreateTemporary(FileSystem& fs, const std::string& path,
                                              const std::optional<FileInfo>& replacing, const KeptFiles& kept);

// Puts `finished`, a complete temporary file still open, in the place of
// `target`.  When `must_be` is given, `target` must still be that file right
// before it is replaced.  When the two lie on different file systems, the
// temporary file is copied beside the target and that copy takes its place;
// the temporary file is then deleted.  `replaced` becomes true the moment the
// target holds the new contents, so that a caller can tell a later failure
// (flushing the directory, deleting the temporary file) from one that
// changed nothing.
void ReplaceFile(FileSystem& fs, WritableFile& finished, const std::string& target, bool& replaced,
                 const KeptFiles& kept, std::optional<FileId> must_be = std::nullopt);

class AtomicFile {
 public:
  // Added to the target's name for the file being written.
  static constexpr char kTemporarySuffix[] = ".velmox-new";

  // A target that is a device or a FIFO is written straight into.
  AtomicFile(FileSystem& fs, const std::string& target, const KeptFiles& kept);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes) { file_->Write(bytes); }
  void Commit();

 private:
  FileSystem& fs_;
  const KeptFiles& kept_;
  std::string target_;  // where the file really lies
  bool device_ = false;
  std::unique_ptr<WritableFile> file_;
  bool committed_ = false;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_ATOMIC_FILE_H_
