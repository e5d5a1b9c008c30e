// A file the user owns, replaced whole or not at all: the new contents go to a
// temporary file beside it, and only Commit() puts them under the real name
// (flushed to disk, then renamed over it).  An AtomicFile dropped without
// Commit() removes its temporary file and leaves the old file as it was.
#ifndef VELMOX_PLATFORM_ATOMIC_FILE_H_
#define VELMOX_PLATFORM_ATOMIC_FILE_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace velmox {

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

  const std::string& target() const { return target_; }
  const std::string& temporary_path() const { return temporary_path_; }

 private:
  FileSystem& fs_;
  std::string target_;
  std::string temporary_path_;
  std::unique_ptr<WritableFile> file_;
  bool committed_ = false;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_ATOMIC_FILE_H_
