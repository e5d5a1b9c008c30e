#include "platform/atomic_file.h"

#include <cerrno>
#include <unistd.h>

namespace velmox {

AtomicFile::AtomicFile(FileSystem& fs, std::string target) : fs_(fs), target_(std::move(target)) {
  std::string stem = target_ + ".velmox-" + std::to_string(::getpid());
  for (int attempt = 0;; ++attempt) {
    temporary_path_ = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    try {
      file_ = fs_.CreateNew(temporary_path_);
      return;
    } catch (const FileError& e) {
      if (e.error() != EEXIST || attempt == 100) throw;
    }
  }
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  file_.reset();
  try {
    fs_.Remove(temporary_path_);
  } catch (const FileError&) {
    // Already failing; the temporary name is all that can be left.
  }
}

void AtomicFile::Commit() {
  file_->Sync();
  file_->Close();
  if (auto old = fs_.Stat(target_); old && old->type == FileType::kRegular) {
    fs_.SetMode(temporary_path_, old->mode);
  }
  fs_.Rename(temporary_path_, target_);
  committed_ = true;
  fs_.SyncDirectory(DirectoryOf(target_));
}

}  // namespace velmox
