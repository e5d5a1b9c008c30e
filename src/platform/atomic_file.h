// Replacing a file the user owns, whole or not at all.
//
// ReplaceFile is the one way Velmox puts new contents under a user's file
// name: a finished temporary file is flushed to disk, given the old file's
// permissions and renamed over it.  AtomicFile writes such a temporary file
// beside its target; only Commit() puts it under the real name, and an
// AtomicFile dropped without Commit() removes it, leaving the old file as it
// was.
#ifndef VELMOX_PLATFORM_ATOMIC_FILE_H_
#define VELMOX_PLATFORM_ATOMIC_FILE_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace velmox {

// Puts `finished`, a complete temporary file still open, in the place of
// `target`.  When the two lie on different file systems, the temporary file is
// copied beside the target and that copy takes its place; the temporary file
// is then deleted.  `replaced` becomes true the moment the target holds the
// new contents, so that a caller can tell a later failure (flushing the
// directory, deleting the temporary file) from one that changed nothing.
void ReplaceFile(FileSystem& fs, WritableFile& finished, const std::string& target, bool& replaced);

class AtomicFile {
 public:
  // Added to the target's name for the file being written.
  static constexpr char kTemporarySuffix[] = ".velmox-new";

  AtomicFile(FileSystem& fs, std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes) { file_->Write(bytes); }
  void Commit();

 private:
  FileSystem& fs_;
  std::string target_;
  std::unique_ptr<WritableFile> file_;
  bool committed_ = false;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_ATOMIC_FILE_H_
