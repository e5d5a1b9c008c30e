#include "platform/walk.h"

#include <algorithm>
#include <deque>

#include "platform/paths.h"

namespace velmox {

namespace {

// The most directories above the current one: more than any path can hold.
constexpr int kMostLevels = 4096;

// What is left to walk: a name to go down to, or the end of another
// account's link, where what was reached through it must belong to that
// account.
struct Item {
  std::string name;
  std::optional<std::uint32_t> owner;
};

FileError Refused(const std::string& path) {
  return FileError("follow the link", path, "it belongs to another account than the file it leads to");
}

FileError CurrentDirectoryUnusable(int error) { return FileError("use", "the current directory", error); }
FileError CurrentDirectoryMoved() {
  return FileError("use", "the current directory", "it was moved while velmox looked at it");
}

// One walk, as a newcomer reads it in `Run`: start at "/" or at the
// current directory, then take the names one at a time; each is a link to
// follow, the last name (the file), or a directory to go down to.
class Walker {
 public:
  Walker(FileSystem& fs, const std::string& path, LastLink last)
      : fs_(fs), path_(path), last_(last), me_(fs.RunningAccount()) {}

  Walked Run() {
    Start();
    while (!items_.empty()) {
      Item item = items_.front();
      items_.pop_front();
      bool going_on = true;
      if (item.owner) {
        going_on = LeaveLink(*item.owner);
      } else if (std::optional<FileInfo> info = fs_.LinkStat(Here(item)); IsLinkToFollow(info)) {
        going_on = FollowLink(item, *info);
      } else if (!NamesLeft()) {
        ReachFile(item, info);
      } else {
        going_on = GoDown(item);
      }
      if (!going_on) return std::move(walked_);
    }
    CheckTheLastLinksOwners();
    return std::move(walked_);
  }

 private:
  // An absolute path starts at "/"; a relative one at the current
  // directory, held once, after the directories above it.
  void Start() {
    if (IsAbsolutePath(path_)) {
      current_ = fs_.Root();
      AddStep(WalkStep::Kind::kDirectory, current_);
    } else {
      current_ = fs_.CurrentDirectory();
      if (!current_.held()) throw CurrentDirectoryUnusable(current_.error());
      AddTheDirectoriesAbove(current_);
    }
    AddNames(path_, std::nullopt);
    if (!NamesLeft()) items_.push_back(Item{".", std::nullopt});  // "/" or "." itself
  }

  // The directories from "/" down to `here`, each reached through ".." from
  // the one below it: what the trust rule reads of them is what holds this
  // very directory now.  Their names, for messages, are `here`'s path, each
  // confirmed as the name of the directory below in the one above; a
  // directory moved meanwhile makes the current directory unusable.
  void AddTheDirectoriesAbove(const HeldDirectory& here) {
    std::vector<HeldDirectory> above{here};
    for (int level = 0;; ++level) {
      const HeldDirectory& below = above.back();
      HeldDirectory up = fs_.OpenDirectory(Place{below, "..", PathIn(below.path(), "..")});
      if (!up.held()) throw CurrentDirectoryUnusable(up.error());
      if (up.info().id == below.info().id) break;  // "/" is its own parent
      std::string name(BaseNameOf(below.path()));
      std::optional<FileInfo> named = fs_.LinkStat(Place{up, name, below.path()});
      if (level == kMostLevels || IsTopPath(below.path()) || !named || named->id != below.info().id) {
        throw CurrentDirectoryMoved();
      }
      above.push_back(std::move(up));
    }
    if (!IsTopPath(above.back().path())) throw CurrentDirectoryMoved();
    for (auto directory = above.rbegin(); directory != above.rend(); ++directory) {
      AddStep(WalkStep::Kind::kDirectory, *directory);
    }
  }

  // The names of `path` go first, then (for another account's link) the
  // mark of where what it leads to must be that account's.
  void AddNames(const std::string& path, std::optional<std::uint32_t> owner) {
    std::deque<Item> more;
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t slash = start;
      while (slash < path.size() && !IsSeparator(path[slash])) ++slash;
      std::string name = path.substr(start, slash - start);
      if (!name.empty() && name != ".") more.push_back(Item{name, std::nullopt});
      start = slash + 1;
    }
    if (owner) more.push_back(Item{"", owner});
    items_.insert(items_.begin(), more.begin(), more.end());
  }

  bool NamesLeft() const {
    return std::any_of(items_.begin(), items_.end(), [](const Item& item) { return !item.owner; });
  }

  Place Here(const Item& item) const { return Place{current_, item.name, PathIn(current_.path(), item.name)}; }

  void AddStep(WalkStep::Kind kind, const HeldDirectory& directory) {
    walked_.steps.push_back(WalkStep{kind, directory.path(), directory.info()});
  }

  bool IsLinkToFollow(const std::optional<FileInfo>& info) const {
    return info && info->type == FileType::kLink && (NamesLeft() || last_ == LastLink::kFollow);
  }

  // The end of another account's link: a directory it led to must be that
  // account's, and so must every directory beneath it; a file it led to is
  // looked at once the walk has reached it.
  bool LeaveLink(std::uint32_t owner) {
    if (!NamesLeft()) {
      last_links_owners_.push_back(owner);
    } else if (current_.info().owner != owner) {
      walked_.refused = Refused(path_);
      return Stop(EACCES);
    } else {
      beneath_.push_back(owner);
    }
    return true;
  }

  // A link: what it holds takes its place, from "/" or from where it stands.
  bool FollowLink(const Item& item, const FileInfo& info) {
    const Place here = Here(item);
    walked_.steps.push_back(WalkStep{WalkStep::Kind::kLink, here.path, info});
    const bool final = !NamesLeft();
    if (final && !named_) Name(Place{current_, item.name, path_}, info, here.path);
    if (++links_ > kMostLinks) {
      if (final) walked_.refused = FileError("follow the link", path_, ELOOP);
      items_.push_front(item);
      return Stop(ELOOP);
    }
    std::string to;
    try {
      to = fs_.ReadLink(here);
    } catch (const FileError& e) {
      items_.push_front(item);
      return Stop(e.error());
    }
    bool foreign = !IsTrustedAccount(info.owner, me_);
    AddNames(to, foreign ? std::optional<std::uint32_t>(info.owner) : std::nullopt);
    if (!NamesLeft()) items_.push_front(Item{".", std::nullopt});  // a link to "/"
    if (IsAbsolutePath(to)) {
      current_ = fs_.Root();
      AddStep(WalkStep::Kind::kDirectory, current_);
    }
    return true;
  }

  // The last name: the place the walk yields, whatever stands there.
  void ReachFile(const Item& item, const std::optional<FileInfo>& info) {
    const Place here = Here(item);
    walked_.place = Place{current_, item.name, path_};
    if (!named_) Name(walked_.place, info, here.path);
    walked_.resolved = here.path;
    if (info) {
      walked_.steps.push_back(WalkStep{WalkStep::Kind::kFile, here.path, *info});
    } else {
      walked_.steps.push_back(WalkStep{WalkStep::Kind::kMissing, here.path, {}});
    }
  }

  // A directory on the way, held from now on; beneath another account's
  // link, it must be that account's.
  bool GoDown(const Item& item) {
    const Place here = Here(item);
    HeldDirectory next = fs_.OpenDirectory(here);
    if (!next.held()) {
      walked_.steps.push_back(WalkStep{WalkStep::Kind::kMissing, here.path, {}});
      if (std::count_if(items_.begin(), items_.end(), [](const Item& left) { return !left.owner; }) == 1) {
        walked_.missing_directory = here;  // the file's own directory
      }
      items_.push_front(item);
      return Stop(next.error());
    }
    AddStep(WalkStep::Kind::kDirectory, next);
    current_ = std::move(next);
    if (std::any_of(beneath_.begin(), beneath_.end(),
                    [&](std::uint32_t owner) { return current_.info().owner != owner; })) {
      walked_.refused = Refused(path_);
      return Stop(EACCES);
    }
    return true;
  }

  // Another account's link leads only to that account's file.
  void CheckTheLastLinksOwners() {
    if (last_links_owners_.empty()) return;
    std::optional<FileInfo> file = fs_.Stat(walked_.place);
    for (std::uint32_t owner : last_links_owners_) {
      if (!file || file->owner != owner) walked_.refused = Refused(path_);
    }
  }

  // The path's own last name, before a link there is followed.
  void Name(const Place& place, const std::optional<FileInfo>& info, const std::string& resolved) {
    walked_.named = place;
    walked_.named_info = info;
    walked_.named_resolved = resolved;
    named_ = true;
  }

  // The walk ends where a directory cannot be reached (for `error`): what
  // is left of the path is kept as written, and the last name's directory
  // holds nothing.
  bool Stop(int error) {
    std::vector<std::string> rest;
    for (const Item& item : items_) {
      if (!item.owner) rest.push_back(item.name);
    }
    std::string left;
    for (const std::string& name : rest)
      left += (left.empty() ? "" : std::string(1, SeparatorBelow(current_.path()))) + name;
    walked_.resolved = left.empty() ? current_.path() : PathIn(current_.path(), left);
    std::string name(left.empty() ? "." : BaseNameOf(left));
    walked_.place = Place{HeldDirectory::Missing(left.empty() ? current_.path() : DirectoryOf(walked_.resolved), error),
                          name, path_};
    if (!named_) {
      walked_.named = walked_.place;
      walked_.named_resolved = walked_.resolved;
    }
    return false;
  }

  FileSystem& fs_;
  const std::string& path_;
  const LastLink last_;
  const std::uint32_t me_;
  Walked walked_;
  std::deque<Item> items_;
  HeldDirectory current_;
  // Of the other accounts' links that led to the last name.
  std::vector<std::uint32_t> last_links_owners_;
  // Of the other accounts' links that led to a directory on the way: every
  // directory beneath must be theirs too, or a directory of root's that such
  // an account keeps in its own would be reached through its link.
  std::vector<std::uint32_t> beneath_;
  bool named_ = false;
  int links_ = 0;
};

}  // namespace

Walked Walk(FileSystem& fs, const std::string& path, LastLink last) { return Walker(fs, path, last).Run(); }

}  // namespace velmox
