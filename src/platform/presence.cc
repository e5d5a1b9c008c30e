#include "platform/presence.h"

#include <cerrno>

namespace velmox {

namespace {
using Kind = Presence::Kind;
}  // namespace

Presence LookForFile(FileSystem& fs, const FileRecord& file) {
  Presence presence;
  auto open = [&]() -> bool {
    try {
      presence.file = fs.OpenForReading(file.place);
      return true;
    } catch (const FileError& e) {
      presence.error = e.error() ? e.error() : EACCES;
      return false;
    }
  };
  if (!file.at_start) {
    // Opening tells the system's reason (a directory on the way that may
    // not be searched, say); a file that appears meanwhile is not taken.
    if (open()) presence.file.reset();
    if (presence.error == 0) presence.error = ENOENT;
    presence.kind = Kind::kMissing;
    return presence;
  }
  if (file.at_start->type == FileType::kDirectory) {
    presence.kind = Kind::kDirectory;
  } else if (file.at_start->type != FileType::kRegular) {
    presence.kind = Kind::kNotRegular;
  } else if (!open()) {
    presence.kind = Kind::kUnreadable;
  } else if (FileInfo opened = presence.file->Info();
             opened.type != FileType::kRegular || (opened.size == 0 && presence.file->OnPseudoFileSystem())) {
    // A file of the kernel's own that reports no length is no log.
    presence.file.reset();
    presence.kind = Kind::kNotRegular;
  } else {
    presence.kind = opened.size == 0 ? Kind::kEmpty : Kind::kPresent;
  }
  return presence;
}

bool DeleteIfEmpty(FileSystem& fs, const FileRecord& file, Presence& presence) {
  if (presence.kind != Kind::kEmpty) return false;
  ReadableFile& open = *presence.file;
  const FileId id = open.Id();
  LeaseState lease = open.TakeReadLease();
  bool keep = lease == LeaseState::kWriterOpen;
  if (lease == LeaseState::kUnavailable) {
    WriterSearch search = fs.FindOpenWriter(id);
    keep = search.writer.has_value() || !search.cannot_tell.empty();
  }
  // The last looks, right before the deletion.
  std::optional<FileInfo> named = fs.Stat(file.named);
  keep = keep || !named || named->id != id || open.Length() != 0 || (lease == LeaseState::kHeld && open.LeaseBroken());
  if (!keep) fs.Remove(file.named);
  if (lease == LeaseState::kHeld) open.ReleaseLease();
  if (!keep) return false;
  presence.kind = Kind::kPresent;
  return true;
}

}  // namespace velmox
