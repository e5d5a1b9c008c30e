// Which running program holds a file open for writing, from what /proc shows
// of every process's descriptors (Linux).
//
// A program that keeps the log open goes on writing into the old file once
// the log is replaced by a rename, and nobody reads those lines again; so the
// log is replaced only when no process is found writing it.
#ifndef VELMOX_PLATFORM_POSIX_OPEN_FILES_H_
#define VELMOX_PLATFORM_POSIX_OPEN_FILES_H_

#include <string_view>

#include "platform/file_system.h"

namespace velmox {

// OpenWriter and WriterSearch are declared in platform/file_system.h, where
// FileSystem::FindOpenWriter gives them.

// The first process found that holds the file `id` (device and inode, as
// stat gives them) open for writing or for reading and writing, in any of
// its threads, among the processes whose descriptors this process may see:
// every process as root, those of its own account otherwise.  This process
// itself is never counted.  Threads that share a descriptor table are
// looked at once.  The look costs one fstatat of every descriptor of every
// process this one may see (some 5 microseconds each here), whatever it is:
// cheaper ways to tell (the link's text, fdinfo) cost more.  Fails closed: when the
// look cannot be made (no /proc, a pid namespace that hides processes, too
// many open files, any error but a process that ended or one of an account
// this process may not see), `cannot_tell` says why.
WriterSearch FindOpenWriter(FileId id);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_POSIX_OPEN_FILES_H_
