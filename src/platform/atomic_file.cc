#include "platform/atomic_file.h"

#include <cerrno>

namespace velmox {

void ReplaceFile(FileSystem& fs, WritableFile& finished, const std::string& target, bool& replaced) {
  const std::string temporary = finished.path();
  if (auto old = fs.Stat(target); old && old->type == FileType::kRegular) finished.SetMode(old->mode);
  finished.Sync();
  finished.Close();
  try {
    fs.Rename(temporary, target);
  } catch (const FileError& e) {
    // A temporary file beside the target is never on another file system.
    if (e.error() != EXDEV || DirectoryOf(temporary) == DirectoryOf(target)) throw;
    AtomicFile copy(fs, target);
    std::unique_ptr<ReadableFile> from = fs.OpenForReading(temporary);
    CopyToEnd(*from, copy);
    copy.Commit();
    replaced = true;
    fs.Remove(temporary);
    return;
  }
  replaced = true;
  fs.SyncDirectory(DirectoryOf(target));
}

// The temporary name is fixed, so that one left by a run that was killed is
// simply replaced by the next.
AtomicFile::AtomicFile(FileSystem& fs, std::string target)
    : fs_(fs), target_(std::move(target)), file_(fs_.Create(target_ + kTemporarySuffix)) {}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  std::string temporary = file_->path();
  file_.reset();
  try {
    fs_.Remove(temporary);
  } catch (const FileError&) {
    // Already failing; the temporary name is all that can be left.
  }
}

void AtomicFile::Commit() { ReplaceFile(fs_, *file_, target_, committed_); }

}  // namespace velmox
