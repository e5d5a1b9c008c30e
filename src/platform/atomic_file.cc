#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::optional<FileError> UnkeptModes(const std::string& new_file, const FileInfo& shown, const FileInfo& old,
                                     const FileRecord& target, int error) {
  auto octal = [](std::uint32_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return std::string(text);
  };
  const std::string because = error ? std::string(std::strerror(error)) + ": " : "";
  if ((shown.mode & 07777) != (old.mode & 07777)) {
    return FileError("give " + new_file + " the permissions of", target.real,
                     because + "its file system has no permissions of its own, and a new file there shows " +
                         octal(shown.mode) + " where " + target.shown + " shows " + octal(old.mode));
  }
  if (shown.owner != old.owner || shown.group != old.group) {
    return FileError("give " + new_file + " the owner of", target.real,
                     because +
                         "its file system has no owners of its own, and a new file there has another owner "
                         "or group than " +
                         target.shown);
  }
  return std::nullopt;
}

std::optional<FileError> HardLinkProblem(const FileRecord& file) {
  if (file.IsRegular() && file.at_start->links > 1) return FileError("replace", file.shown, "it has other hard links");
  return std::nullopt;
}

namespace {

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
void TakeOverFrom(WritableFile& finished, const OldFile& old, const FileRecord& target) {
  if (old.info.links > 1) throw FileError("replace", target.shown, "it has other hard links");
  FileInfo mine = finished.Info();
  if (mine.owner != old.info.owner || mine.group != old.info.group) {
    try {
      finished.SetOwner(old.info.owner, old.info.group);
    } catch (const FileError& e) {
      throw FileError("give " + finished.path() + " the owner of", target.real, e.error());
    }
  }
  try {
    finished.SetMode(old.info.mode);
  } catch (const FileError& e) {
    // A file system without modes: the new file goes on only where it shows
    // what the old one shows.
    if (!RefusedForWantOfModes(e.error())) throw;
    if (std::optional<FileError> unkept = UnkeptModes(finished.path(), finished.Info(), old.info, target, e.error())) {
      throw *unkept;
    }
  }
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

// Copies what `from` holds into `to`, a hole staying a hole.
void CopyWithHoles(WritableFile& from, WritableFile& to) {
  constexpr std::size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  std::uint64_t offset = 0, end = from.Info().size;
  while (offset < end) {
    std::uint64_t data = std::min(from.NextData(offset), end);
    if (data > offset) {
      to.AppendHole(data - offset);
      offset = data;
      continue;
    }
    std::uint64_t hole = std::min(std::max(from.NextHole(offset), offset + 1), end);
    while (offset < hole) {
      std::size_t n = from.ReadAt(offset, buffer.get(),
                                  static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, hole - offset)));
      if (n == 0) return;  // shorter than it was: what there is is copied
      to.Write(std::string_view(buffer.get(), n));
      offset += n;
    }
  }
}

// Whether `finished` and `target` lie on one mount, where a rename between
// them can succeed.
bool OnOneMount(FileSystem& fs, TemporaryFile& finished, const FileRecord& target) {
  const HeldDirectory& directory = target.place.directory;
  if (finished.place().directory.info().id == directory.info().id || !directory.held()) return true;
  if (std::optional<bool> one = fs.OnOneMount(finished.place().directory, directory)) return *one;
  return directory.info().id.device == finished.file().Info().id.device;
}

}  // namespace

Replacement::Replacement(FileSystem& fs, TemporaryFile& finished, const FileRecord& target, const FileRecord& beside,
                         ReadableFile* old)
    : fs_(fs), finished_(finished), target_(target), beside_(beside) {
  try {
    old_ = ReadOld(fs, target, old);
  } catch (const FileError& e) {
    throw ReplaceError(e, /*replaced=*/false);
  }
}

void Replacement::MoveToTargetsMount(bool known) {
  if (copy_ || (!known && OnOneMount(fs_, finished_, target_))) return;
  if (finished_.place().directory.info().id == target_.place.directory.info().id) {
    throw ReplaceError(FileError("rename " + finished_.path() + " to", target_.real, EXDEV), /*replaced=*/false);
  }
  try {
    copy_.emplace(fs_, beside_.place, old_ ? std::optional<FileInfo>(old_->info) : std::nullopt);
    CopyWithHoles(finished_.file(), copy_->file());
  } catch (const FileError& e) {
    copy_.reset();
    throw ReplaceError(e, /*replaced=*/false);
  }
}

void Replacement::TakeOver(std::optional<std::uint32_t> mode) {
  WritableFile& file = current().file();
  try {
    if (old_) {
      TakeOverFrom(file, *old_, target_);
    } else {
      GiveToTheDirectorysAccount(fs_, file, target_);
    }
    if (mode) file.SetMode(*mode);
    file.Sync();
  } catch (const FileError& e) {
    throw ReplaceError(e, /*replaced=*/false);
  }
}

bool Replacement::Rename() {
  try {
    SignalsHeldOff held_off;
    fs_.Rename(current().place(), target_.place);
    current().Renamed();
    return true;
  } catch (const FileError& e) {
    if (e.error() == EXDEV && !copy_) return false;
    throw ReplaceError(e, /*replaced=*/false);
  }
}

std::optional<FileError> Replacement::Finish(std::optional<FileError> failure) {
  // The target holds the new contents now: the first failure from here on
  // is the one told, and the flushes are made whatever failed before them.
  auto keep_first = [&](auto step) {
    try {
      step();
    } catch (const FileError& e) {
      if (!failure) failure = e;
    }
  };
  WritableFile& file = current().file();
  keep_first([&] { file.Sync(); });
  keep_first([&] { file.Close(); });
  keep_first([&] { fs_.SyncDirectory(target_.place.directory); });
  if (copy_) {
    if (std::optional<FileError> left = finished_.Discard(); left && !failure) failure = left;
  }
  return failure;
}

void ReplaceFile(FileSystem& fs, TemporaryFile& finished, const FileRecord& target, const FileRecord& copy,
                 ReadableFile* old, std::optional<std::uint32_t> mode) {
  Replacement replacement(fs, finished, target, copy, old);
  replacement.MoveToTargetsMount();
  replacement.TakeOver(mode);
  if (!replacement.Rename()) {
    replacement.MoveToTargetsMount(/*known=*/true);
    replacement.TakeOver(mode);
    replacement.Rename();
  }
  if (std::optional<FileError> failure = replacement.Finish()) throw ReplaceError(*failure, /*replaced=*/true);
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
  ReplaceFile(fs_, *temporary_, target_, temporary_record_, nullptr, mode);
}

}  // namespace velmox
