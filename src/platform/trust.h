// Whether a file can be trusted to say what a run does: no account but the
// running one and root can change it, nor put another file in its place.
#ifndef VELMOX_PLATFORM_TRUST_H_
#define VELMOX_PLATFORM_TRUST_H_

#include <optional>
#include <span>
#include <string>

#include "platform/file_system.h"
#include "platform/walk.h"

namespace velmox {

// Why the file the walk `steps` found, which the run has open as `opened`,
// is not trusted: it, every symbolic link on the way to it and every
// directory from "/" on its path as given and on the way the links lead
// must belong to the running account or to root, and none may be writable
// by group or others, but a directory with the sticky bit (where only a
// file's owner can rename or delete it).  Nothing when it is trusted.  The
// reason reads "it belongs to bbs", "group bbsdir may write it", "the
// directory /srv/bbs belongs to bbs", ...  It reads the steps only; `fs`
// gives the running account and the names of accounts and groups.
struct Untrusted {
  std::string reason;
  // What mends it, naming only what is not yet the running account's: "make
  // the file yours", "make the directory /srv/bbs yours", "let only its owner
  // write it (chmod go-w /srv/bbs/VELMOX.INI)"; empty when nothing the
  // sysop changes would (another file put in its place meanwhile).
  std::string mend;
  // Whether running as another account mends it (an owner that is not this
  // account), rather than a permission only.
  bool owner = false;
  bool operator==(const Untrusted&) const = default;
};
std::optional<Untrusted> WhyUntrusted(FileSystem& fs, std::span<const WalkStep> steps, const FileInfo& opened);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_TRUST_H_
