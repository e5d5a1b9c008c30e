#include "platform/atomic_file.h"

#include <cerrno>

namespace velmox {

bool SameFile(FileSystem& fs, const std::string& a, const std::string& b) {
  if (fs.ResolvePath(a) == fs.ResolvePath(b)) return true;
  std::optional<FileInfo> first = fs.Stat(a);
  std::optional<FileInfo> second = fs.Stat(b);
  return first && second && first->id == second->id;
}

std::string WhereToReplace(FileSystem& fs, const std::string& path) {
  std::optional<FileInfo> name = fs.LinkStat(path);
  return name && name->type == FileType::kLink ? fs.RealPath(path) : path;
}

void CheckReplaceable(FileSystem& fs, const std::string& shown, const std::string& real) {
  std::optional<FileInfo> info = fs.Stat(real);
  if (info && info->type == FileType::kRegular && info->links > 1) {
    throw FileError("replace", shown, "it has other hard links");
  }
}

std::unique_ptr<WritableFile> CreateTemporary(FileSystem& fs, const std::string& path,
                                              const std::optional<FileInfo>& replacing, const KeptFiles& kept) {
  for (const std::string& file : kept) {
    if (SameFile(fs, path, file)) throw FileError("create", path, "it is the name of " + file);
  }
  if (std::optional<FileInfo> here = fs.LinkStat(path)) {
    if (here->type == FileType::kDirectory) throw FileError("create", path, EISDIR);
    if (here->type != FileType::kRegular) throw FileError("create", path, "it exists and is not a regular file");
    fs.Remove(path);  // what a run that was killed left
  }
  // The owner's bits of the file it replaces at most, until it replaces it.
  bool replaces = replacing && replacing->type == FileType::kRegular;
  return fs.CreateNew(path, replaces ? replacing->mode & 0600 : 0666);
}

namespace {

// The old file's owner, group, mode and extended attributes, on the new one.
void TakeOver(FileSystem& fs, WritableFile& finished, const std::string& target) {
  std::optional<FileInfo> old = fs.Stat(target);
  if (!old || old->type != FileType::kRegular) return;
  if (old->links > 1) throw FileError("replace", target, "it has other hard links");
  FileInfo mine = finished.Info();
  if (mine.owner != old->owner || mine.group != old->group) {
    try {
      finished.SetOwner(old->owner, old->group);
    } catch (const FileError& e) {
      throw FileError("give " + finished.path() + " the owner of", target, e.error());
    }
  }
  finished.SetMode(old->mode);
  finished.CopyExtendedAttributes(target);
}

}  // namespace

namespace {

bool OnOneFileSystem(FileSystem& fs, const std::string& a, const std::string& b) {
  std::optional<FileInfo> first = fs.Stat(DirectoryOf(a));
  std::optional<FileInfo> second = fs.Stat(DirectoryOf(b));
  return !first || !second || first->id.device == second->id.device;
}

void CheckStillTheSame(FileSystem& fs, const std::string& target, std::optional<FileId> must_be) {
  if (!must_be) return;
  std::optional<FileInfo> now = fs.Stat(target);
  if (!now || now->id != *must_be) {
    throw FileError("replace", target, "it is no longer the file that was read (another program moved it)");
  }
}

// Another file system: a copy of the temporary file beside the target takes
// the target's place, and the temporary file goes.
void ReplaceByACopy(FileSystem& fs, WritableFile& finished, const std::string& target, bool& replaced,
                    const KeptFiles& kept, std::optional<FileId> must_be) {
  const std::string temporary = finished.path();
  finished.Close();
  std::unique_ptr<WritableFile> copy = CreateTemporary(fs, target + AtomicFile::kTemporarySuffix, fs.Stat(target), kept);
  try {
    std::unique_ptr<ReadableFile> from = fs.OpenForReading(temporary);
    CopyToEnd(*from, *copy);
    ReplaceFile(fs, *copy, target, replaced, kept, must_be);
  } catch (const FileError&) {
    if (!replaced) {
      std::string name = copy->path();
      copy.reset();
      try {
        fs.Remove(name);
      } catch (const FileError&) {
        // Already failing; the temporary name is all that can be left.
      }
    }
    throw;
  }
  fs.Remove(temporary);
}

}  // namespace

void ReplaceFile(FileSystem& fs, WritableFile& finished, const std::string& target, bool& replaced,
                 const KeptFiles& kept, std::optional<FileId> must_be) {
  const std::string temporary = finished.path();
  bool beside = DirectoryOf(temporary) == DirectoryOf(target);
  if (!beside && !OnOneFileSystem(fs, temporary, target)) {
    return ReplaceByACopy(fs, finished, target, replaced, kept, must_be);
  }
  TakeOver(fs, finished, target);
  finished.Sync();
  finished.Close();
  CheckStillTheSame(fs, target, must_be);
  try {
    fs.Rename(temporary, target);
  } catch (const FileError& e) {
    // A temporary file beside the target is never on another file system.
    if (e.error() != EXDEV || beside) throw;
    return ReplaceByACopy(fs, finished, target, replaced, kept, must_be);
  }
  replaced = true;
  fs.SyncDirectory(DirectoryOf(target));
}

AtomicFile::AtomicFile(FileSystem& fs, const std::string& target, const KeptFiles& kept)
    : fs_(fs), kept_(kept), target_(WhereToReplace(fs, target)) {
  std::optional<FileInfo> old = fs_.Stat(target_);
  if (old && old->type == FileType::kOther) {
    device_ = true;
    file_ = fs_.OpenDevice(target_);
    return;
  }
  CheckReplaceable(fs_, target, target_);
  file_ = CreateTemporary(fs_, target_ + kTemporarySuffix, old, kept_);
}

AtomicFile::~AtomicFile() {
  if (committed_ || device_) return;
  std::string temporary = file_->path();
  file_.reset();
  try {
    fs_.Remove(temporary);
  } catch (const FileError&) {
    // Already failing; the temporary name is all that can be left.
  }
}

void AtomicFile::Commit() {
  if (device_) {
    file_->Close();
    committed_ = true;
    return;
  }
  ReplaceFile(fs_, *file_, target_, committed_, kept_);
}

}  // namespace velmox
