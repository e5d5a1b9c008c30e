#include "platform/walk.h"

#include <algorithm>
#include <deque>

namespace velmox {

namespace {

// A name to go down to, or the end of another account's link: what was
// reached through it must belong to that account.
struct Item {
  std::string name;
  std::optional<std::uint32_t> owner;
};

void AddNames(std::deque<Item>& items, const std::string& path, std::optional<std::uint32_t> owner) {
  std::deque<Item> more;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = std::min(path.find('/', start), path.size());
    std::string name = path.substr(start, slash - start);
    if (!name.empty() && name != ".") more.push_back(Item{name, std::nullopt});
    start = slash + 1;
  }
  if (owner) more.push_back(Item{"", owner});
  items.insert(items.begin(), more.begin(), more.end());
}

FileError Refused(const std::string& path) {
  return FileError("follow the link", path, "it belongs to another account than the file it leads to");
}

}  // namespace

Walked Walk(FileSystem& fs, const std::string& path, LastLink last) {
  Walked walked;
  std::string absolute = !path.empty() && path[0] == '/' ? path : fs.CurrentDirectory() + "/" + path;
  const std::uint32_t me = fs.RunningAccount();
  std::deque<Item> items;
  AddNames(items, absolute, std::nullopt);
  if (items.empty()) items.push_back(Item{".", std::nullopt});  // "/" itself
  HeldDirectory current = fs.Root();
  walked.steps.push_back(WalkStep{WalkStep::Kind::kDirectory, "/", current.info()});
  std::vector<std::uint32_t> final_owners;  // of links that led to the last name
  // Of the links that led to a directory on the way: every directory beneath
  // must be theirs too, or a directory of root's that such an account keeps
  // in its own would be reached through its link.
  std::vector<std::uint32_t> beneath;
  bool named = false;
  int links = 0;
  auto names_left = [&] {
    return std::any_of(items.begin(), items.end(), [](const Item& item) { return !item.owner; });
  };
  // The walk ends where a directory cannot be reached (for `error`): what
  // is left of the path is kept as written, and the last name's directory
  // holds nothing.
  auto stop = [&](int error) {
    std::string rest;
    for (const Item& item : items) {
      if (!item.owner) rest += (rest.empty() ? "" : "/") + item.name;
    }
    walked.resolved = rest.empty() ? current.path() : PathIn(current.path(), rest);
    std::string name(rest.empty() ? "." : BaseNameOf(rest));
    walked.place = Place{HeldDirectory::Missing(rest.empty() ? current.path() : DirectoryOf(walked.resolved), error),
                         name, path};
    if (!named) walked.named = walked.place;
    return walked;
  };
  while (!items.empty()) {
    Item item = items.front();
    items.pop_front();
    if (item.owner) {
      if (!names_left()) {
        final_owners.push_back(*item.owner);
      } else if (current.info().owner != *item.owner) {
        walked.refused = Refused(path);
        return stop(EACCES);
      } else {
        beneath.push_back(*item.owner);
      }
      continue;
    }
    bool final = !names_left();
    Place here{current, item.name, PathIn(current.path(), item.name)};
    std::optional<FileInfo> info = fs.LinkStat(here);
    if (info && info->type == FileType::kLink && (!final || last == LastLink::kFollow)) {
      walked.steps.push_back(WalkStep{WalkStep::Kind::kLink, here.path, *info});
      if (final && !named) {
        walked.named = Place{current, item.name, path};
        walked.named_info = info;
        named = true;
      }
      if (++links > kMostLinks) {
        if (final) walked.refused = FileError("follow the link", path, ELOOP);
        items.push_front(item);
        return stop(ELOOP);
      }
      std::string to;
      try {
        to = fs.ReadLink(here);
      } catch (const FileError& e) {
        items.push_front(item);
        return stop(e.error());
      }
      bool foreign = !IsTrustedAccount(info->owner, me);
      AddNames(items, to, foreign ? std::optional<std::uint32_t>(info->owner) : std::nullopt);
      if (!names_left()) items.push_front(Item{".", std::nullopt});  // a link to "/"
      if (!to.empty() && to[0] == '/') {
        current = fs.Root();
        walked.steps.push_back(WalkStep{WalkStep::Kind::kDirectory, "/", current.info()});
      }
      continue;
    }
    if (final) {
      walked.place = Place{current, item.name, path};
      if (!named) {
        walked.named = walked.place;
        walked.named_info = info;
      }
      walked.resolved = here.path;
      if (info) {
        walked.steps.push_back(WalkStep{WalkStep::Kind::kFile, here.path, *info});
      } else {
        walked.steps.push_back(WalkStep{WalkStep::Kind::kMissing, here.path, {}});
      }
      continue;  // only the ends of links are left
    }
    HeldDirectory next = fs.OpenDirectory(here);
    if (!next.held()) {
      walked.steps.push_back(WalkStep{WalkStep::Kind::kMissing, here.path, {}});
      items.push_front(item);
      return stop(next.error());
    }
    walked.steps.push_back(WalkStep{WalkStep::Kind::kDirectory, next.path(), next.info()});
    current = std::move(next);
    if (std::any_of(beneath.begin(), beneath.end(),
                    [&](std::uint32_t owner) { return current.info().owner != owner; })) {
      walked.refused = Refused(path);
      return stop(EACCES);
    }
  }
  // Another account's link leads only to that account's file.
  if (!final_owners.empty()) {
    std::optional<FileInfo> file = fs.Stat(walked.place);
    for (std::uint32_t owner : final_owners) {
      if (!file || file->owner != owner) walked.refused = Refused(path);
    }
  }
  return walked;
}

}  // namespace velmox
