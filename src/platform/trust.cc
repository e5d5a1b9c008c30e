#include "platform/trust.h"

namespace velmox {

namespace {

constexpr std::uint32_t kGroupWrite = 020, kOthersWrite = 002, kSticky = 01000;

std::optional<std::string> Directory(FileSystem& fs, const WalkStep& step) {
  const FileInfo& info = step.info;
  if (!IsTrustedAccount(info.owner, fs.RunningAccount())) {
    return "the directory " + step.path + " belongs to " + fs.AccountName(info.owner);
  }
  if (info.mode & kSticky) return std::nullopt;
  if (info.mode & kGroupWrite) return "group " + fs.GroupName(info.group) + " may write the directory " + step.path;
  if (info.mode & kOthersWrite) return "others may write the directory " + step.path;
  return std::nullopt;
}

std::optional<std::string> File(FileSystem& fs, const FileInfo& info, const FileInfo& opened) {
  if (info.id != opened.id) return "another file was put in its place while velmox read it";
  if (!IsTrustedAccount(info.owner, fs.RunningAccount())) return "it belongs to " + fs.AccountName(info.owner);
  if (info.mode & kGroupWrite) return "group " + fs.GroupName(info.group) + " may write it";
  if (info.mode & kOthersWrite) return "others may write it";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WhyUntrusted(FileSystem& fs, std::span<const WalkStep> steps, const FileInfo& opened) {
  int links = 0;
  for (const WalkStep& step : steps) {
    switch (step.kind) {
      case WalkStep::Kind::kDirectory:
        if (std::optional<std::string> why = Directory(fs, step)) return why;
        break;
      case WalkStep::Kind::kFile:
        if (step.info.type == FileType::kDirectory) return "it is a directory";
        if (step.info.type != FileType::kLink) return File(fs, step.info, opened);
        [[fallthrough]];  // a last link that was not followed
      case WalkStep::Kind::kLink:
        if (!IsTrustedAccount(step.info.owner, fs.RunningAccount())) {
          return "the link " + step.path + " belongs to " + fs.AccountName(step.info.owner);
        }
        if (++links > kMostLinks) return "the links on its path lead round in a circle";
        break;
      case WalkStep::Kind::kMissing: return "it cannot be found at " + step.path;
    }
  }
  return "the links on its path lead round in a circle";
}

}  // namespace velmox
