#include "platform/trust.h"

#include <vector>

namespace velmox {

namespace {

constexpr std::uint32_t kGroupWrite = 020, kOthersWrite = 002, kSticky = 01000;
constexpr int kMostLinks = 40;

class TrustWalk {
 public:
  explicit TrustWalk(FileSystem& fs) : fs_(fs), me_(fs.RunningAccount()) {}

  // Walks `absolute` from "/", following links as the system would.
  std::optional<std::string> Walk(const std::string& absolute, const FileInfo& opened) {
    std::vector<std::string> rest = Components(absolute);
    std::string current = "/";
    if (std::optional<std::string> why = Directory(current)) return why;
    while (!rest.empty()) {
      std::string name = rest.front();
      rest.erase(rest.begin());
      if (name == "..") {
        current = DirectoryOf(current);
        continue;
      }
      std::string next = current == "/" ? "/" + name : current + "/" + name;
      std::optional<FileInfo> info = fs_.LinkStat(next);
      if (!info) return "it cannot be found at " + next;
      if (info->type == FileType::kLink) {
        if (!Trusted(info->owner)) return "the link " + next + " belongs to " + fs_.AccountName(info->owner);
        if (++links_ > kMostLinks) return "the links on its path lead round in a circle";
        std::string target = fs_.ReadLink(next);
        if (target.empty() || target[0] != '/') target = current + "/" + target;
        std::vector<std::string> more = Components(target);
        more.insert(more.end(), rest.begin(), rest.end());
        rest = std::move(more);
        current = "/";
        continue;
      }
      if (rest.empty()) return File(*info, opened);
      if (std::optional<std::string> why = Directory(next, &*info)) return why;
      current = next;
    }
    return "it is a directory";
  }

 private:
  static std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      std::string part = path.substr(start, slash - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = slash + 1;
    }
    return parts;
  }

  bool Trusted(std::uint32_t owner) const { return owner == me_ || owner == 0; }

  std::optional<std::string> Directory(const std::string& path, const FileInfo* known = nullptr) {
    std::optional<FileInfo> info = known ? std::optional<FileInfo>(*known) : fs_.Stat(path);
    if (!info) return "the directory " + path + " cannot be found";
    if (!Trusted(info->owner)) return "the directory " + path + " belongs to " + fs_.AccountName(info->owner);
    if (info->mode & kSticky) return std::nullopt;
    if (info->mode & kGroupWrite) return "group " + fs_.GroupName(info->group) + " may write the directory " + path;
    if (info->mode & kOthersWrite) return "others may write the directory " + path;
    return std::nullopt;
  }

  std::optional<std::string> File(const FileInfo& info, const FileInfo& opened) {
    if (info.id != opened.id) return "another file was put in its place while velmox read it";
    if (!Trusted(info.owner)) return "it belongs to " + fs_.AccountName(info.owner);
    if (info.mode & kGroupWrite) return "group " + fs_.GroupName(info.group) + " may write it";
    if (info.mode & kOthersWrite) return "others may write it";
    return std::nullopt;
  }

  FileSystem& fs_;
  std::uint32_t me_;
  int links_ = 0;
};

}  // namespace

std::optional<std::string> WhyUntrusted(FileSystem& fs, const std::string& path, const FileInfo& opened) {
  std::string absolute = !path.empty() && path[0] == '/' ? path : fs.CurrentDirectory() + "/" + path;
  return TrustWalk(fs).Walk(absolute, opened);
}

}  // namespace velmox
