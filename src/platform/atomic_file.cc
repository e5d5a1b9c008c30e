#include "platform/atomic_file.h"

namespace velmox {

// The temporary name is fixed, so that one left by a run that was killed is
// simply replaced by the next.
AtomicFile::AtomicFile(FileSystem& fs, std::string target)
    : fs_(fs), target_(std::move(target)), temporary_path_(target_ + kTemporarySuffix) {
  file_ = fs_.Create(temporary_path_);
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
