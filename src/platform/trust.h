// Whether a file can be trusted to say what a run does: no account but the
// running one and root can change it, nor put another file in its place.
#ifndef VELMOX_PLATFORM_TRUST_H_
#define VELMOX_PLATFORM_TRUST_H_

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace velmox {

// Why the file at `path`, which the run has open as `opened`, is not
// trusted: it, every symbolic link on the way to it and every directory up
// to "/" on its path as given and on the way the links lead must belong to
// the running account or to root, and none may be writable by group or
// others, but a directory with the sticky bit (where only a file's owner
// can rename or delete it).  Nothing when it is trusted.  The reason reads
// "it belongs to bbs", "group bbsdir may write it", "the directory /srv/bbs
// belongs to bbs", ...
std::optional<std::string> WhyUntrusted(FileSystem& fs, const std::string& path, const FileInfo& opened);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_TRUST_H_
