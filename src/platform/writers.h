// Who holds a file open for writing, asked the way that costs the BBS least:
// a read lease first, the open files in /proc only to name the program.
#ifndef VELMOX_PLATFORM_WRITERS_H_
#define VELMOX_PLATFORM_WRITERS_H_

#include <string>

#include "platform/file_system.h"

namespace velmox {

// Whether a program holds the open file `file` (`id`) open for writing: a
// read lease tells where one can be had (taken and let go at once), the
// open files in /proc otherwise.  When a lease was refused, the writer is
// looked up in /proc only to be named, and may not be found (pid 0).
WriterSearch LookForWriter(FileSystem& fs, ReadableFile& file, const FileId& id);

// The writer a lease was refused for, named from /proc where it can be
// (pid 0 where it cannot).
OpenWriter NameTheWriter(FileSystem& fs, const FileId& id);

// Why this process may take no lease on a file of `owner`, in words:
// another account's file, or root without the right to take leases, or a
// file system without them.
std::string WhyNoLease(FileSystem& fs, std::uint32_t owner);

// The writer as messages name it: "<program> (process <pid>)", or
// "another program" when it could not be found.
std::string WriterShown(const OpenWriter& writer);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_WRITERS_H_
