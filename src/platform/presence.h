// Whether one of the run's files is there to be read, and the deletion of
// an empty one, as velmox, velmox-check and velmox-view find their files.
#ifndef VELMOX_PLATFORM_PRESENCE_H_
#define VELMOX_PLATFORM_PRESENCE_H_

#include <memory>

#include "platform/file_record.h"
#include "platform/file_system.h"

namespace velmox {

// Whether a file is there to be read (a regular file of at least one byte
// that can be opened for reading), and why not.
struct Presence {
  enum class Kind { kPresent, kMissing, kEmpty, kNotRegular, kDirectory, kUnreadable };
  Kind kind = Kind::kMissing;
  int error = 0;                       // the system's reason, for kMissing and kUnreadable
  std::unique_ptr<ReadableFile> file;  // open, when present or empty
  bool present() const { return kind == Kind::kPresent; }
};

// Looks without changing anything: an empty file is reported, not deleted.
Presence LookForFile(FileSystem& fs, const FileRecord& file);
// What velmox does with what it found: a regular file of length 0 is
// deleted, if right before the deletion it is still the file found, still
// empty and held open for writing by no program (a read lease, where one can
// be had, is held until after the deletion: a program that opens the file
// meanwhile breaks it); otherwise it is present, to be read as it now is,
// and true is given.  Anything that is not a regular file is left alone.
bool DeleteIfEmpty(FileSystem& fs, const FileRecord& file, Presence& presence);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_PRESENCE_H_
