#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>

#include "platform/signals.h"

namespace velmox {

TemporaryFile::TemporaryFile(FileSystem& fs, const Place& place, const std::optional<FileInfo>& replacing)
    : fs_(fs), place_(place) {
  if (std::optional<FileInfo> here = fs.LinkStat(place)) {
    if (std::optional<FileError> problem = TemporaryNameProblem(fs, place, here)) throw *problem;
    fs.Remove(place);  // what a run that was killed left
  }
  // The owner's bits of the file it replaces at most, until it replaces it.
  bool replaces = replacing && replacing->type == FileType::kRegular;
  SignalsHeldOff held_off;
  file_ = fs.CreateNew(place, replaces ? replacing->mode & 0600 : 0666);
  RegisterTemporary(place_);
}

TemporaryFile::~TemporaryFile() { Discard(); }

std::optional<FileError> TemporaryFile::Discard() {
  if (gone_) return std::nullopt;
  gone_ = true;
  file_.reset();
  std::optional<FileError> failure;
  SignalsHeldOff held_off;
  try {
    fs_.Remove(place_);
  } catch (const FileError& e) {
    failure = e;
  }
  UnregisterTemporary(place_);
  return failure;
}

void TemporaryFile::Renamed() {
  gone_ = true;
  UnregisterTemporary(place_);
}

std::optional<FileError> TemporaryNameProblem(FileSystem& fs, const Place& place,
                                              const std::optional<FileInfo>& there) {
  if (!there) return std::nullopt;
  if (there->type == FileType::kDirectory) return FileError("create", place.path, EISDIR);
  if (there->type != FileType::kRegular) return FileError("create", place.path, "it exists and is not a regular file");
  constexpr std::uint32_t kSticky = 01000;
  const FileInfo& directory = place.directory.info();
  std::uint32_t me = fs.RunningAccount();
  if ((directory.mode & kSticky) && there->owner != me && there->owner != directory.owner) {
    return FileError("create", place.path,
                     "it exists and belongs to " + fs.AccountName(there->owner) +
                         ", whose file velmox does not delete in a sticky directory");
  }
  return std::nullopt;
}

std::optional<FileError> TargetProblem(FileSystem& fs, const FileRecord& target) {
  const std::optional<FileInfo>& now = target.at_start;
  if (now && now->type == FileType::kDirectory) return FileError("write", target.shown, EISDIR);
  if (now && now->type == FileType::kOther && !IsTrustedAccount(now->owner, fs.RunningAccount())) {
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
      opened = fs.OpenForReading(target.place);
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
  const HeldDirectory& directory = target.place.directory;
  if (fs.RunningAccount() != 0 || !directory.held() || directory.info().owner == 0) return;
  const std::uint32_t account = directory.info().owner;
  const std::uint32_t group = fs.GroupForFileOf(account, directory.info().group);
  FileInfo mine = file.Info();
  if (mine.owner == account && mine.group == group) return;
  try {
    file.SetOwner(account, group);
  } catch (const FileError& e) {
    throw FileError("give " + file.path() + " the owner of its directory", directory.path(), e.error());
  }
}

// The rename itself, with what comes around it; `taken` is how far the new
// contents hold the old file.  Gives how far they hold it then, having
// replaced nothing, when the rename found the two on different file systems.
std::optional<std::uint64_t> RenameOver(FileSystem& fs, TemporaryFile& finished, const FileRecord& target,
                                        const std::optional<OldFile>& old, const ReplaceSteps& steps,
                                        std::uint64_t taken) {
  WritableFile& file = finished.file();
  try {
    if (old) {
      TakeOver(file, *old, target);
    } else {
      GiveToTheDirectorysAccount(fs, file, target);
    }
    file.Sync();
    if (steps.last_step) taken = steps.last_step(file, taken);
    SignalsHeldOff held_off;
    fs.Rename(finished.place(), target.place);
    finished.Renamed();
  } catch (const FileError& e) {
    if (e.error() == EXDEV) return taken;
    throw ReplaceError(e, /*replaced=*/false);
  }
  // The target holds the new contents now: the first failure from here on
  // is the one told, and the flushes are made whatever failed before them.
  std::optional<FileError> failure;
  if (steps.first_step) failure = steps.first_step(file, taken);
  auto keep_first = [&](auto step) {
    try {
      step();
    } catch (const FileError& e) {
      if (!failure) failure = e;
    }
  };
  keep_first([&] { file.Sync(); });
  keep_first([&] { file.Close(); });
  keep_first([&] { fs.SyncDirectory(target.place.directory); });
  if (failure) throw ReplaceError(*failure, /*replaced=*/true);
  return std::nullopt;
}

// Another file system: a copy of the temporary file, made from its
// descriptor, takes the target's place beside it, and the temporary file goes.
void ReplaceByACopy(FileSystem& fs, TemporaryFile& finished, const FileRecord& target, const FileRecord& beside,
                    const std::optional<OldFile>& old, const ReplaceSteps& steps, std::uint64_t taken) {
  std::optional<TemporaryFile> copy;
  try {
    copy.emplace(fs, beside.place, old ? std::optional<FileInfo>(old->info) : std::nullopt);
    // A hole stays a hole.
    constexpr std::size_t kBlock = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[kBlock]);
    WritableFile& from = finished.file();
    std::uint64_t offset = 0, end = from.Info().size;
    while (offset < end) {
      std::uint64_t data = std::min(from.NextData(offset), end);
      if (data > offset) {
        copy->file().AppendHole(data - offset);
        offset = data;
        continue;
      }
      std::uint64_t hole = std::min(std::max(from.NextHole(offset), offset + 1), end);
      while (offset < hole) {
        std::size_t n = from.ReadAt(offset, buffer.get(),
                                    static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, hole - offset)));
        if (n == 0) break;
        copy->file().Write(std::string_view(buffer.get(), n));
        offset += n;
      }
      if (offset < hole) break;  // shorter than it was: what there is is copied
    }
  } catch (const FileError& e) {
    throw ReplaceError(e, /*replaced=*/false);
  }
  if (RenameOver(fs, *copy, target, old, steps, taken)) {
    throw ReplaceError(FileError("rename " + copy->path() + " to", target.real, EXDEV), /*replaced=*/false);
  }
  if (std::optional<FileError> failure = finished.Discard()) throw ReplaceError(*failure, /*replaced=*/true);
}

bool OnOneFileSystem(TemporaryFile& finished, const FileRecord& target) {
  const HeldDirectory& directory = target.place.directory;
  if (finished.place().directory.info().id == directory.info().id) return true;
  return !directory.held() || directory.info().id.device == finished.file().Info().id.device;
}

}  // namespace

void ReplaceFile(FileSystem& fs, TemporaryFile& finished, const FileRecord& target, const FileRecord& copy,
                 ReadableFile* old, const ReplaceSteps& steps) {
  std::optional<OldFile> before;
  try {
    before = ReadOld(fs, target, old);
  } catch (const FileError& e) {
    throw ReplaceError(e, /*replaced=*/false);
  }
  std::uint64_t taken = steps.taken;
  if (OnOneFileSystem(finished, target)) {
    std::optional<std::uint64_t> not_renamed = RenameOver(fs, finished, target, before, steps, taken);
    if (!not_renamed) return;
    if (finished.place().directory.info().id == target.place.directory.info().id) {
      throw ReplaceError(FileError("rename " + finished.path() + " to", target.real, EXDEV), /*replaced=*/false);
    }
    taken = *not_renamed;
  }
  ReplaceByACopy(fs, finished, target, copy, before, steps, taken);
}

AtomicFile::AtomicFile(FileSystem& fs, const FileRecord& target, const FileRecord& temporary)
    : fs_(fs), target_(target), temporary_record_(temporary) {
  const std::optional<FileInfo>& old = target.at_start;
  if (std::optional<FileError> problem = TargetProblem(fs, target)) throw *problem;
  if (old && old->type == FileType::kOther) {
    device_ = fs_.OpenDevice(target.place);
    FileInfo opened = device_->Info();
    if (opened.id != old->id || opened.type != FileType::kOther) {
      device_.reset();
      throw FileError("write", target.shown, "it is no longer the device or FIFO that was found");
    }
    return;
  }
  if (std::optional<FileError> problem = HardLinkProblem(target)) throw *problem;
  temporary_.emplace(fs_, temporary.place, old);
}

void AtomicFile::Commit(std::optional<std::uint32_t> mode) {
  if (device_) {
    device_->Close();
    return;
  }
  ReplaceSteps steps;
  if (mode) {
    steps.last_step = [mode](WritableFile& file, std::uint64_t taken) {
      file.SetMode(*mode);
      return taken;
    };
  }
  ReplaceFile(fs_, *temporary_, target_, temporary_record_, nullptr, steps);
}

}  // namespace velmox
