#include "platform/atomic_file.h"

#include <cerrno>

#include "platform/signals.h"

namespace velmox {

TemporaryFile::TemporaryFile(FileSystem& fs, const std::string& path, const std::optional<FileInfo>& replacing)
    : fs_(fs), path_(path) {
  if (std::optional<FileInfo> here = fs.LinkStat(path)) {
    if (std::optional<FileError> problem = TemporaryNameProblem(path, here)) throw *problem;
    fs.Remove(path);  // what a run that was killed left
  }
  // The owner's bits of the file it replaces at most, until it replaces it.
  bool replaces = replacing && replacing->type == FileType::kRegular;
  file_ = fs.CreateNew(path, replaces ? replacing->mode & 0600 : 0666);
  RegisterTemporary(path_);
}

TemporaryFile::~TemporaryFile() { Discard(); }

std::optional<FileError> TemporaryFile::Discard() {
  if (gone_) return std::nullopt;
  gone_ = true;
  file_.reset();
  std::optional<FileError> failure;
  try {
    fs_.Remove(path_);
  } catch (const FileError& e) {
    failure = e;
  }
  UnregisterTemporary(path_);
  return failure;
}

void TemporaryFile::Renamed() {
  gone_ = true;
  UnregisterTemporary(path_);
}

std::optional<FileError> TemporaryNameProblem(const std::string& path, const std::optional<FileInfo>& there) {
  if (!there || there->type == FileType::kRegular) return std::nullopt;
  if (there->type == FileType::kDirectory) return FileError("create", path, EISDIR);
  return FileError("create", path, "it exists and is not a regular file");
}

std::optional<FileError> TargetProblem(FileSystem& fs, const FileRecord& target) {
  const std::optional<FileInfo>& now = target.at_start;
  if (now && now->type == FileType::kDirectory) return FileError("write", target.shown, EISDIR);
  if (now && now->type == FileType::kOther && now->owner != 0 && now->owner != fs.RunningAccount()) {
    return FileError("write", target.shown,
                     "it is a device or FIFO of another account (" + fs.AccountName(now->owner) + ")");
  }
  return std::nullopt;
}

std::optional<FileError> HardLinkProblem(const FileRecord& file) {
  if (file.IsRegular() && file.at_start->links > 1) return FileError("replace", file.shown, "it has other hard links");
  return std::nullopt;
}

namespace {

// What the new file takes over from the one it replaces.
struct OldFile {
  FileInfo info;
  ExtendedAttributes attributes;
};

// The file under a target's name is not the one the run found there.
FileError NoLongerFound(const FileRecord& target) {
  return FileError("replace", target.shown, "it is no longer the file that was found (something was put in its place)");
}

std::optional<OldFile> ReadOld(FileSystem& fs, const FileRecord& target, ReadableFile* old) {
  std::unique_ptr<ReadableFile> opened;
  if (!old) {
    if (!target.at_start) return std::nullopt;
    try {
      opened = fs.OpenForReading(target.real);
    } catch (const FileError& e) {
      if (e.error() == ENOENT) return std::nullopt;
      throw;
    }
    old = opened.get();
  }
  FileInfo info = old->Info();
  if (info.type != FileType::kRegular) return std::nullopt;
  // Opened by its name again: it must be the file the run found there, not
  // one another program has put (or linked) in its place since.
  if (opened && info.id != target.at_start->id) throw NoLongerFound(target);
  return OldFile{info, old->Attributes()};
}

// The old file's owner, group, mode and extended attributes, on the new one.
void TakeOver(WritableFile& finished, const OldFile& old, const FileRecord& target) {
  if (old.info.links > 1) throw FileError("replace", target.shown, "it has other hard links");
  FileInfo mine = finished.Info();
  if (mine.owner != old.info.owner || mine.group != old.info.group) {
    try {
      finished.SetOwner(old.info.owner, old.info.group);
    } catch (const FileError& e) {
      throw FileError("give " + finished.path() + " the owner of", target.real, e.error());
    }
  }
  finished.SetMode(old.info.mode);
  finished.SetAttributes(old.attributes);
}

// A new file that a root run makes in a directory of another account (a
// bulletin where there was none) is that account's, so that the account's
// own runs can replace it later: its owner is the directory's, its group the
// directory's when that account is a member of it, else the account's own.
void GiveToTheDirectorysAccount(FileSystem& fs, WritableFile& file, const FileRecord& target) {
  if (fs.RunningAccount() != 0) return;
  std::optional<FileInfo> directory = fs.Stat(target.directory());
  if (!directory || directory->owner == 0) return;
  std::uint32_t group = fs.GroupForFileOf(directory->owner, directory->group);
  FileInfo mine = file.Info();
  if (mine.owner == directory->owner && mine.group == group) return;
  try {
    file.SetOwner(directory->owner, group);
  } catch (const FileError& e) {
    throw FileError("give " + file.path() + " the owner of its directory", target.directory(), e.error());
  }
}

// The rename itself, with what comes around it; `replaced` becomes true the
// moment the target holds the new contents.  Gives false, having changed
// nothing, when the rename found the two on different file systems.
bool RenameOver(FileSystem& fs, TemporaryFile& finished, const FileRecord& target, const std::optional<OldFile>& old,
                const ReplaceSteps& steps, bool may_copy, bool& replaced) {
  WritableFile& file = finished.file();
  if (old) {
    TakeOver(file, *old, target);
  } else {
    GiveToTheDirectorysAccount(fs, file, target);
  }
  file.Sync();
  if (steps.last_step) steps.last_step(file);
  try {
    fs.Rename(finished.path(), target.real);
  } catch (const FileError& e) {
    if (e.error() == EXDEV && may_copy) return false;
    throw;
  }
  finished.Renamed();
  replaced = true;
  if (steps.first_step) steps.first_step(file);
  file.Sync();
  file.Close();
  fs.SyncDirectory(target.directory());
  return true;
}

// Another file system: a copy of the temporary file, made from its
// descriptor, takes the target's place beside it, and the temporary file goes.
void ReplaceByACopy(FileSystem& fs, TemporaryFile& finished, const FileRecord& target,
                    const std::optional<OldFile>& old, const ReplaceSteps& steps, bool& replaced) {
  TemporaryFile copy(fs, target.real + kTemporarySuffix, old ? std::optional<FileInfo>(old->info) : std::nullopt);
  constexpr std::size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  std::uint64_t offset = 0;
  while (std::size_t n = finished.file().ReadAt(offset, buffer.get(), kBlock)) {
    copy.file().Write(std::string_view(buffer.get(), n));
    offset += n;
  }
  RenameOver(fs, copy, target, old, steps, /*may_copy=*/false, replaced);
  if (std::optional<FileError> failure = finished.Discard()) throw *failure;
}

bool OnOneFileSystem(FileSystem& fs, TemporaryFile& finished, const FileRecord& target) {
  if (DirectoryOf(finished.path()) == target.directory()) return true;
  std::optional<FileInfo> directory = fs.Stat(target.directory());
  return !directory || directory->id.device == finished.file().Info().id.device;
}

}  // namespace

void ReplaceFile(FileSystem& fs, TemporaryFile& finished, const FileRecord& target, ReadableFile* old,
                 const ReplaceSteps& steps) {
  bool replaced = false;
  try {
    std::optional<OldFile> before = ReadOld(fs, target, old);
    bool beside = DirectoryOf(finished.path()) == target.directory();
    if (OnOneFileSystem(fs, finished, target) &&
        RenameOver(fs, finished, target, before, steps, /*may_copy=*/!beside, replaced)) {
      return;
    }
    ReplaceByACopy(fs, finished, target, before, steps, replaced);
  } catch (const ReplaceError&) {
    throw;
  } catch (const FileError& e) {
    throw ReplaceError(e, replaced);
  }
}

AtomicFile::AtomicFile(FileSystem& fs, const FileRecord& target) : fs_(fs), target_(target) {
  const std::optional<FileInfo>& old = target.at_start;
  if (std::optional<FileError> problem = TargetProblem(fs, target)) throw *problem;
  if (old && old->type == FileType::kOther) {
    device_ = fs_.OpenDevice(target.real);
    FileInfo opened = device_->Info();
    if (opened.id != old->id || opened.type != FileType::kOther) {
      device_.reset();
      throw FileError("write", target.shown, "it is no longer the device or FIFO that was found");
    }
    return;
  }
  if (std::optional<FileError> problem = HardLinkProblem(target)) throw *problem;
  temporary_.emplace(fs_, target.real + kTemporarySuffix, old);
}

void AtomicFile::Commit() {
  if (device_) {
    device_->Close();
    return;
  }
  ReplaceFile(fs_, *temporary_, target_);
}

}  // namespace velmox
