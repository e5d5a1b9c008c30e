// Replacing a file the BBS owns, whole or not at all, and as the BBS's file.
//
// A TemporaryFile is created new beside the file it is to replace and is
// removed again, also by a signal that ends the process, unless it takes its
// target's place.  ReplaceFile is the one way Velmox puts new contents under
// a user's file name: the finished temporary file gets the old file's owner,
// group, permission bits and extended attributes (its ACL among them) on its
// open descriptor, is flushed to disk and renamed over the old file.
// AtomicFile writes such a temporary file for a target and replaces it on
// Commit(); dropped without Commit(), it leaves the old file as it was.
#ifndef VELMOX_PLATFORM_ATOMIC_FILE_H_
#define VELMOX_PLATFORM_ATOMIC_FILE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_record.h"
#include "platform/file_system.h"

namespace velmox {

// Added to a target's real name for the file that is to take its place.
inline constexpr char kTemporarySuffix[] = ".velmox-new";

class TemporaryFile {
 public:
  // Creates `place` new, never through a link, with permissions no wider
  // than those of `replacing` (the file it is to replace, when there is
  // one).  A regular file left at that name by a run that was killed is
  // deleted first; anything else there stops with a failure and is left
  // alone.
  TemporaryFile(FileSystem& fs, const Place& place, const std::optional<FileInfo>& replacing);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  WritableFile& file() { return *file_; }
  const std::string& path() const { return place_.path; }
  const Place& place() const { return place_; }
  // Removes the file now; gives what failed, if anything did.
  std::optional<FileError> Discard();
  // It has taken its target's name: nothing is left to remove.
  void Renamed();

 private:
  FileSystem& fs_;
  Place place_;
  std::unique_ptr<WritableFile> file_;
  bool gone_ = false;
};

// A replacement that failed; `replaced()` tells whether the target already
// held the new contents, so that a caller can tell a failure that changed
// nothing from one after the rename (flushing the directory, say).
class ReplaceError : public FileError {
 public:
  ReplaceError(const FileError& error, bool replaced) : FileError(error), replaced_(replaced) {}
  bool replaced() const { return replaced_; }

 private:
  bool replaced_;
};

// What the new file takes over from the one it replaces.
struct OldFile {
  FileInfo info;
  ExtendedAttributes attributes;
};

// The steps of a replacement, for a caller that does more between them (the
// log's replacement takes leases and catches up with the BBS there).
// ReplaceFile takes them in a row:
//
//   Replacement r(fs, finished, target, beside, old);  // the old file read: owner, mode, attributes
//   r.MoveToTargetsMount();  // another mount: a copy beside the target is the file from now on
//   r.TakeOver();            // the old file's owner, mode and attributes set, the file on disk
//   r.Rename();              // false: another mount after all; MoveToTargetsMount(true), again
//   r.Finish();              // the file and the directory flushed; a temporary a copy replaced removed
//
// Every step but Finish throws a ReplaceError that has replaced nothing.
class Replacement {
 public:
  // `old`, the target's open file, may be given so that its owner, mode and
  // attributes are taken from the descriptor, not the name.
  Replacement(FileSystem& fs, TemporaryFile& finished, const FileRecord& target, const FileRecord& beside,
              ReadableFile* old);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Where `finished` lies on another mount than the target (or `known` says
  // so), a copy of it at `beside`, made from its descriptor with its holes,
  // becomes the file that takes the target's place.
  void MoveToTargetsMount(bool known = false);
  // `mode`, where given, in place of the old file's permission bits.
  void TakeOver(std::optional<std::uint32_t> mode = std::nullopt);
  // Renames the file over the target; false when the two were found on
  // different mounts (nothing renamed).
  bool Rename();
  // After the rename: the flushes, made whatever failed before them
  // (`failure`, the first failure after the rename, is the one given back).
  std::optional<FileError> Finish(std::optional<FileError> failure = std::nullopt);

  // The file that takes the target's place, and its temporary.
  WritableFile& file() { return current().file(); }
  TemporaryFile& temporary() { return current(); }
  const std::optional<OldFile>& old() const { return old_; }

 private:
  TemporaryFile& current() { return copy_ ? *copy_ : finished_; }

  FileSystem& fs_;
  TemporaryFile& finished_;
  const FileRecord& target_;
  const FileRecord& beside_;
  std::optional<OldFile> old_;
  std::optional<TemporaryFile> copy_;
};

// Puts `finished`, a complete temporary file still open, in the place of
// `target`, whose open file `old` may be given.  When the two lie on
// different mounts, a copy at `copy` beside the target (made from the
// descriptor) takes its place and `finished` is deleted.  `mode`, where
// given, is the new file's, in place of the old one's.  Throws a
// ReplaceError.
void ReplaceFile(FileSystem& fs, TemporaryFile& finished, const FileRecord& target, const FileRecord& copy,
                 ReadableFile* old = nullptr, std::optional<std::uint32_t> mode = std::nullopt);

class AtomicFile {
 public:
  // A target that is a device or a FIFO is written straight into; a
  // directory fails at once.  Otherwise the new contents go to `temporary`,
  // the record of the name beside the target.
  AtomicFile(FileSystem& fs, const FileRecord& target, const FileRecord& temporary);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes) { out().Write(bytes); }
  // `mode`, when given, is the new file's permission bits whatever the old
  // file's were (a file that another program of another account reads).
  void Commit(std::optional<std::uint32_t> mode = std::nullopt);

 private:
  WritableFile& out() { return device_ ? *device_ : temporary_->file(); }

  FileSystem& fs_;
  const FileRecord& target_;
  const FileRecord& temporary_record_;
  std::unique_ptr<WritableFile> device_;
  std::optional<TemporaryFile> temporary_;
};

// Why `target` cannot be written as AtomicFile writes it: a directory, or a
// device or FIFO of an account other than the running one and root (written
// straight into, it could hold the run for ever); nothing when it can be.
std::optional<FileError> TargetProblem(FileSystem& fs, const FileRecord& target);

// Why a new file on a file system without modes or owners (which refused to
// set them with `error`, 0 when not yet tried) cannot replace `target`: it shows (`shown`) other
// permission bits, or another owner or group, than the old file (`old`).
// Nothing when it shows the same: the replacement goes on.
std::optional<FileError> UnkeptModes(const std::string& new_file, const FileInfo& shown, const FileInfo& old,
                                     const FileRecord& target, int error);

// Why the regular file `file` could not be replaced without splitting it
// from its other hard links; nothing when it can be.
std::optional<FileError> HardLinkProblem(const FileRecord& file);

// Why no temporary file can be created at `place`, where `there` stands (a
// regular file there is what a killed run left, and is deleted first; in a
// sticky directory, as /tmp, only a file of the running account or of the
// directory's owner, which only they could delete).
std::optional<FileError> TemporaryNameProblem(FileSystem& fs, const Place& place, const std::optional<FileInfo>& there);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_ATOMIC_FILE_H_
