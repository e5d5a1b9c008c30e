#include "platform/trust.h"

#include "text/shown.h"

namespace velmox {

namespace {

constexpr std::uint32_t kGroupWrite = 020, kOthersWrite = 002, kSticky = 01000;

// A file, link or directory that another account owns.
Untrusted Owned(FileSystem& fs, const std::string& reason, const std::string& what, std::uint32_t owner) {
  return Untrusted{reason + " belongs to " + fs.AccountName(owner), "make " + what + " yours", true};
}

// One that others than its owner may write.
Untrusted Writable(const std::string& reason, const std::string& whose, const std::string& path, bool directory) {
  return Untrusted{reason, "let only " + whose + " owner write it (" + OwnerOnlyWriteFix(path, directory) + ")"};
}

std::optional<Untrusted> Directory(FileSystem& fs, const WalkStep& step) {
  const FileInfo& info = step.info;
  const std::string directory = "the directory " + step.path;
  if (!IsTrustedAccount(info.owner, fs.RunningAccount())) return Owned(fs, directory, directory, info.owner);
  if (info.mode & kSticky) return std::nullopt;
  if (info.mode & kGroupWrite) {
    return Writable("group " + fs.GroupName(info.group) + " may write " + directory, "its", step.path, true);
  }
  if (info.mode & kOthersWrite) return Writable("others may write " + directory, "its", step.path, true);
  return std::nullopt;
}

std::optional<Untrusted> File(FileSystem& fs, const WalkStep& step, const FileInfo& opened) {
  const FileInfo& info = step.info;
  if (info.id != opened.id) return Untrusted{"another file was put in its place while velmox read it", ""};
  if (!IsTrustedAccount(info.owner, fs.RunningAccount())) return Owned(fs, "it", "the file", info.owner);
  if (info.mode & kGroupWrite) {
    return Writable("group " + fs.GroupName(info.group) + " may write it", "its", step.path, false);
  }
  if (info.mode & kOthersWrite) return Writable("others may write it", "its", step.path, false);
  return std::nullopt;
}

}  // namespace

std::optional<Untrusted> WhyUntrusted(FileSystem& fs, std::span<const WalkStep> steps, const FileInfo& opened) {
  int links = 0;
  for (const WalkStep& step : steps) {
    switch (step.kind) {
      case WalkStep::Kind::kDirectory:
        if (std::optional<Untrusted> why = Directory(fs, step)) return why;
        break;
      case WalkStep::Kind::kFile:
        if (step.info.type == FileType::kDirectory) return Untrusted{"it is a directory", ""};
        if (step.info.type != FileType::kLink) return File(fs, step, opened);
        [[fallthrough]];  // a last link that was not followed
      case WalkStep::Kind::kLink:
        if (!IsTrustedAccount(step.info.owner, fs.RunningAccount())) {
          return Owned(fs, "the link " + step.path, "the link " + step.path, step.info.owner);
        }
        if (++links > kMostLinks) return Untrusted{"the links on its path lead round in a circle", ""};
        break;
      case WalkStep::Kind::kMissing: return Untrusted{"it cannot be found at " + step.path, ""};
    }
  }
  return Untrusted{"the links on its path lead round in a circle", ""};
}

}  // namespace velmox
