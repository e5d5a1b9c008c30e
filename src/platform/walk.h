// The one way Velmox goes from a path to a file: down from "/" one name at a
// time, each directory opened from the one before and held, each symbolic
// link read and followed where it leads.  What the walk met on the way (each
// directory and link, with its owner and mode) is kept, so that the rule for
// another account's links, the trust of the INI file and the name that tells
// two files apart all read the one walk that found the file.
#ifndef VELMOX_PLATFORM_WALK_H_
#define VELMOX_PLATFORM_WALK_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace velmox {

// The most links one walk follows; more lead round in a circle.
inline constexpr int kMostLinks = 40;

struct WalkStep {
  enum class Kind {
    kDirectory,  // a directory entered (the first step is "/")
    kLink,       // a symbolic link followed
    kFile,       // the last name: what stands there (not followed)
    kMissing,    // a name that leads to nothing: the walk ends there
  };
  Kind kind = Kind::kMissing;
  std::string path;  // absolute, every link before it followed
  FileInfo info;     // owner, mode and identity; not for kMissing
};

// Whether a walk follows a symbolic link that is the path's last name.
enum class LastLink { kFollow, kKeep };

struct Walked {
  // The last name, in its held directory; a directory that could not be
  // reached holds nothing and keeps why.
  Place place;
  // The path's own last name, before a link there was followed (so the link
  // itself), and what stood there; the same as `place` without a link.
  Place named;
  std::optional<FileInfo> named_info;
  // Where `named` lies: absolute, the links before it followed.
  std::string named_resolved;
  std::vector<WalkStep> steps;
  // Absolute, links followed; names past a directory that could not be
  // reached as written.
  std::string resolved;
  // A link the rule for another account's links does not follow: such a
  // link leads only to a directory or file of the account it belongs to.
  std::optional<FileError> refused;
  // Where the file's own directory is what led to nothing: its name in the
  // directory above it, held (for a look at names of other letter case).
  std::optional<Place> missing_directory;
};

// Walks `path`: from "/" when it starts with "/", else from the current
// directory (`FileSystem::CurrentDirectory`), after the directories above
// it, each reached through ".." from the one below.  Fails only when the
// current directory cannot be used (deleted, or moved while it was looked
// at).
Walked Walk(FileSystem& fs, const std::string& path, LastLink last);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_WALK_H_
