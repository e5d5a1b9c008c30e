// Which running program holds a file open for writing, from what /proc shows
// of every process's descriptors (Linux).
//
// A program that keeps the log open goes on writing into the old file once
// the log is replaced by a rename, and nobody reads those lines again; so the
// log is replaced only when no process is found writing it.
#ifndef VELMOX_PLATFORM_OPEN_FILES_H_
#define VELMOX_PLATFORM_OPEN_FILES_H_

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace velmox {

// OpenWriter (pid and program name) is declared in platform/file_system.h,
// where FileSystem::FindOpenWriter gives it.

// The first process found that holds the file `id` (device and inode, as
// stat gives them) open for writing or for reading and writing, among the
// processes whose descriptors this process may see: every process as root,
// those of its own account otherwise.  This process itself is never counted.
// Nothing when none is found, also when /proc cannot be read.  A process that
// ends while it is looked at, or whose descriptors cannot be seen, is passed
// over.
std::optional<OpenWriter> FindOpenWriter(FileId id);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_OPEN_FILES_H_
