#include "support/memory_file_system.h"

#include "text/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace velmox {

namespace {

using Shared = MemoryFileSystem::Shared;

class MemoryReadableFile : public ReadableFile {
 public:
  MemoryReadableFile(std::shared_ptr<MemoryFileSystem::Node> node, FileInfo info, std::string path,
                     std::size_t read_limit, std::uint32_t file_system_type, std::shared_ptr<Shared> shared)
      : node_(std::move(node)),
        info_(info),
        path_(std::move(path)),
        read_limit_(read_limit),
        file_system_type_(file_system_type),
        shared_(std::move(shared)) {
    ++node_->opens;
  }
  ~MemoryReadableFile() override { --node_->opens; }
  LeaseState TakeReadLease() override {
    if (!shared_->leases) return LeaseState::kUnavailable;
    if (node_->writers > 0 || shared_->open_writers.count(node_->inode)) return LeaseState::kWriterOpen;
    leased_at_ = node_->write_opens;
    leased_ = true;
    return LeaseState::kHeld;
  }
  bool LeaseBroken() override { return leased_ && node_->write_opens != leased_at_; }
  void ReleaseLease() override { leased_ = false; }
  bool AwaitWrite(std::chrono::milliseconds timeout) override {
    if (shared_->on_wait) shared_->on_wait();
    shared_->now += timeout;
    return false;
  }
  std::size_t Read(char* buffer, std::size_t size) override {
    const std::string& data = node_->data;
    if (read_limit_ > 0 && size > read_limit_) size = read_limit_;
    if (position_ >= data.size()) return 0;
    std::size_t n = std::min<std::size_t>(size, data.size() - position_);
    std::memcpy(buffer, data.data() + position_, n);
    position_ += n;
    return n;
  }
  void Seek(std::uint64_t offset) override { position_ = offset; }
  std::uint64_t Length() override { return node_->data.size(); }
  FileId Id() override { return info_.id; }
  FileInfo Info() override { return Now(); }
  ExtendedAttributes Attributes() override { return {node_->attributes.begin(), node_->attributes.end()}; }
  const std::string& path() const override { return path_; }
  std::uint32_t FileSystemType() override { return file_system_type_; }

 private:
  FileInfo Now() const {
    FileInfo now = info_;
    now.size = node_->data.size();
    now.mode = node_->mode;
    now.owner = node_->owner;
    now.group = node_->group;
    return now;
  }

  std::shared_ptr<MemoryFileSystem::Node> node_;
  FileInfo info_;  // as it was opened: its identity under the name it was opened by
  std::string path_;
  std::size_t read_limit_;
  std::uint32_t file_system_type_;
  std::shared_ptr<Shared> shared_;
  std::uint64_t position_ = 0;
  bool leased_ = false;
  std::uint64_t leased_at_ = 0;
};

class MemoryWritableFile : public WritableFile {
 public:
  MemoryWritableFile(std::shared_ptr<MemoryFileSystem::Node> node, FileId id, std::string path, bool owner_permitted,
                     int modes_refused, std::shared_ptr<Shared> shared)
      : node_(std::move(node)),
        id_(id),
        path_(std::move(path)),
        owner_permitted_(owner_permitted),
        modes_refused_(modes_refused),
        shared_(std::move(shared)) {
    ++node_->opens;
    ++node_->writers;
    ++node_->write_opens;
  }
  ~MemoryWritableFile() override { Close(); }
  LeaseState TakeWriteLease() override {
    if (!shared_->leases) return LeaseState::kUnavailable;
    return node_->opens > 1 || shared_->open_writers.count(node_->inode) ? LeaseState::kWriterOpen : LeaseState::kHeld;
  }
  void Write(std::string_view bytes) override { node_->data.append(bytes); }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    const std::string& data = node_->data;
    if (offset >= data.size()) return 0;
    std::size_t n = std::min<std::size_t>(size, data.size() - offset);
    std::memcpy(buffer, data.data() + offset, n);
    return n;
  }
  void Truncate(std::uint64_t length) override {
    node_->data.resize(std::min<std::uint64_t>(length, node_->data.size()));
  }
  void SetMode(std::uint32_t mode) override {
    if (modes_refused_) throw FileError("set the permissions of", path_, modes_refused_);
    node_->mode = mode;
  }
  void SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (modes_refused_) throw FileError("set the owner of", path_, modes_refused_);
    if (!owner_permitted_ && (owner != node_->owner || group != node_->group)) {
      throw FileError("set the owner of", path_, EPERM);
    }
    node_->owner = owner;
    node_->group = group;
  }
  FileInfo Info() override {
    FileInfo info;
    info.type = FileType::kRegular;
    info.size = node_->data.size();
    info.id = id_;
    info.mode = node_->mode;
    info.owner = node_->owner;
    info.group = node_->group;
    return info;
  }
  void SetAttributes(const ExtendedAttributes& attributes) override {
    node_->attributes.clear();
    for (const auto& [name, value] : attributes) node_->attributes[name] = value;
  }
  void Sync() override {}
  void Close() override {
    if (closed_) return;
    closed_ = true;
    --node_->opens;
    --node_->writers;
  }
  const std::string& path() const override { return path_; }

 private:
  std::shared_ptr<MemoryFileSystem::Node> node_;
  FileId id_;
  std::string path_;
  bool owner_permitted_;
  int modes_refused_;
  std::shared_ptr<Shared> shared_;
  bool closed_ = false;
};

class MemoryLock : public FileLock {
 public:
  MemoryLock(std::shared_ptr<std::set<std::uint64_t>> locks, std::uint64_t inode)
      : locks_(std::move(locks)), inode_(inode) {}
  ~MemoryLock() override { locks_->erase(inode_); }

 private:
  std::shared_ptr<std::set<std::uint64_t>> locks_;
  std::uint64_t inode_;
};

// A test's path as a list of names ("//" and a trailing "/" give none).
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) names.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

}  // namespace

MemoryFileSystem::MemoryFileSystem(Case names) : names_(names) {
  root_ = NewDirectory(0, "", 0755, 0, 0);
  work_ = NewDirectory(root_, "work", 0755, kUser, kGroup);
}

std::string MemoryFileSystem::Folded(std::string_view name) const {
  std::string key(name);
  if (names_ == Case::kFolded) {
    for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

MemoryFileSystem::Directory* MemoryFileSystem::DirectoryAt(std::uint64_t inode) {
  auto found = directories_.find(inode);
  return found == directories_.end() ? nullptr : &found->second;
}

const MemoryFileSystem::Directory* MemoryFileSystem::DirectoryAt(std::uint64_t inode) const {
  auto found = directories_.find(inode);
  return found == directories_.end() ? nullptr : &found->second;
}

const MemoryFileSystem::Entry* MemoryFileSystem::EntryAt(const Spot& spot) const {
  const Directory* directory = DirectoryAt(spot.directory);
  if (!directory) return nullptr;
  auto found = directory->entries.find(Folded(spot.name));
  return found == directory->entries.end() ? nullptr : &found->second;
}

std::uint64_t MemoryFileSystem::DirectoryNamed(std::uint64_t inode, const std::string& name) const {
  const Directory* directory = DirectoryAt(inode);
  if (!directory) return 0;
  if (name == "." || name.empty()) return inode;
  if (name == "..") return directory->parent;
  const Entry* entry = EntryAt(Spot{inode, name});
  return entry ? entry->directory : 0;
}

std::string MemoryFileSystem::PathOf(std::uint64_t inode) const {
  if (inode == root_) return "/";
  const Directory* directory = DirectoryAt(inode);
  if (!directory) return "/";
  std::string parent = PathOf(directory->parent);
  return (parent == "/" ? parent : parent + "/") + directory->name;
}

std::string MemoryFileSystem::ShownName(std::uint64_t inode, const std::string& name) const {
  std::string path = PathOf(inode);
  path = (path == "/" ? path : path + "/") + name;
  return path.rfind("/work/", 0) == 0 ? path.substr(6) : path;
}

std::uint64_t MemoryFileSystem::NewDirectory(std::uint64_t parent, const std::string& name, std::uint32_t mode,
                                             std::uint32_t owner, std::uint32_t group) {
  std::uint64_t inode = next_inode_++;
  Directory& directory = directories_[inode];
  directory.info.type = FileType::kDirectory;
  directory.info.id = FileId{0, inode};
  directory.info.mode = mode;
  directory.info.owner = owner;
  directory.info.group = group;
  directory.parent = parent == 0 ? inode : parent;
  directory.name = name;
  if (parent != 0) directories_.at(parent).entries[Folded(name)] = Entry{name, nullptr, inode};
  return inode;
}

MemoryFileSystem::Spot MemoryFileSystem::SpotOf(const std::string& path) const {
  std::vector<std::string> names = NamesOf(path);
  std::uint64_t directory = !path.empty() && path[0] == '/' ? root_ : work_;
  if (names.empty()) names.push_back(".");
  for (std::size_t i = 0; i + 1 < names.size() && directory != 0; ++i) directory = DirectoryNamed(directory, names[i]);
  const std::string& name = names.back();
  if (directory != 0 && (name == "." || name == "..")) {
    // The directory itself, as a name in its parent.
    std::uint64_t itself = DirectoryNamed(directory, name);
    if (itself == root_) return Spot{root_, "."};
    const Directory& found = directories_.at(itself);
    return Spot{found.parent, found.name};
  }
  return Spot{directory, name};
}

std::uint64_t MemoryFileSystem::MakeDirectories(const std::string& path) {
  std::vector<std::string> names = NamesOf(path);
  std::uint64_t directory = !path.empty() && path[0] == '/' ? root_ : work_;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    std::uint64_t next = DirectoryNamed(directory, names[i]);
    if (next == 0) {
      if (EntryAt(Spot{directory, names[i]})) throw std::logic_error(path + ": a file stands where a directory would");
      next = NewDirectory(directory, names[i], 0755, kUser, kGroup);
    }
    directory = next;
  }
  return directory;
}

void MemoryFileSystem::AddDirectory(const std::string& path, std::uint32_t mode, std::uint32_t owner,
                                    std::uint32_t group) {
  MakeDirectories(path);
  Spot spot = SpotOf(path);
  std::uint64_t inode = spot.name == "." ? root_ : 0;
  if (const Entry* entry = EntryAt(spot)) {
    if (!entry->directory) throw std::logic_error(path + " is a file");
    inode = entry->directory;
  }
  if (inode == 0) inode = NewDirectory(spot.directory, spot.name, mode, owner, group);
  FileInfo& info = directories_.at(inode).info;
  info.mode = mode;
  info.owner = owner;
  info.group = group;
}

void MemoryFileSystem::RenameDirectory(const std::string& from, const std::string& to) {
  Spot source = SpotOf(from);
  const Entry* entry = EntryAt(source);
  if (!entry || !entry->directory) throw std::logic_error(from + " is no directory");
  std::uint64_t inode = entry->directory;
  directories_.at(source.directory).entries.erase(Folded(source.name));
  MakeDirectories(to);
  Spot target = SpotOf(to);
  directories_.at(target.directory).entries[Folded(target.name)] = Entry{target.name, nullptr, inode};
  Directory& moved = directories_.at(inode);
  moved.parent = target.directory;
  moved.name = target.name;
}

void MemoryFileSystem::ReplaceDirectory(const std::string& path) {
  Spot spot = SpotOf(path);
  const Entry* entry = EntryAt(spot);
  if (!entry || !entry->directory) throw std::logic_error(path + " is no directory");
  // The old one goes with everything in it.
  std::vector<std::uint64_t> gone{entry->directory};
  for (std::size_t i = 0; i < gone.size(); ++i) {
    for (const auto& [key, inner] : directories_.at(gone[i]).entries) {
      if (inner.directory) gone.push_back(inner.directory);
    }
  }
  FileInfo info = directories_.at(gone[0]).info;
  for (std::uint64_t inode : gone) directories_.erase(inode);
  std::uint64_t inode = NewDirectory(spot.directory, spot.name, info.mode, info.owner, info.group);
  (void)inode;
}

void MemoryFileSystem::set_open_writer(const std::string& path, std::optional<OpenWriter> writer) {
  std::uint64_t inode = Require(path)->inode;
  if (writer) {
    shared_->open_writers[inode] = *writer;
  } else {
    shared_->open_writers.erase(inode);
  }
}

WriterSearch MemoryFileSystem::FindOpenWriter(const FileId& id) {
  if (!cannot_tell_.empty()) return WriterSearch{std::nullopt, cannot_tell_};
  auto own = inode_of_spelling_.find(id.inode);
  auto it = shared_->open_writers.find(own == inode_of_spelling_.end() ? id.inode : own->second);
  if (id.device != 0 || it == shared_->open_writers.end()) return {};
  return WriterSearch{it->second, ""};
}

std::string MemoryFileSystem::ReadLink(const Place& place) { throw FileError("follow the link", place.path, EINVAL); }

std::string MemoryFileSystem::AccountName(std::uint32_t account) {
  return account == 0 ? "root" : account == kUser ? "sysop" : "user" + std::to_string(account);
}

std::string MemoryFileSystem::GroupName(std::uint32_t group) {
  return group == 0 ? "root" : group == kGroup ? "sysop" : "group" + std::to_string(group);
}

void MemoryFileSystem::WriteFile(const std::string& path, std::string contents) {
  auto node = Find(path);
  if (!node) {
    MakeDirectories(path);
    Spot spot = SpotOf(path);
    if (EntryAt(spot)) throw std::logic_error(path + " is a directory");
    node = NewNode(spot);
  }
  node->data = std::move(contents);
}

std::optional<std::string> MemoryFileSystem::ReadFile(const std::string& path) const {
  auto node = Find(path);
  if (!node) return std::nullopt;
  return node->data;
}

std::set<std::string> MemoryFileSystem::FileNames() const {
  std::set<std::string> names;
  for (const auto& [inode, directory] : directories_) {
    for (const auto& [key, entry] : directory.entries) {
      if (entry.file) names.insert(ShownName(inode, entry.spelling));
    }
  }
  return names;
}

void MemoryFileSystem::SetMode(const std::string& path, std::uint32_t mode) { Require(path)->mode = mode; }

void MemoryFileSystem::SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) {
  auto node = Require(path);
  node->owner = owner;
  node->group = group;
}

void MemoryFileSystem::SetAttribute(const std::string& path, const std::string& name, const std::string& value) {
  Require(path)->attributes[name] = value;
}

std::map<std::string, std::string> MemoryFileSystem::Attributes(const std::string& path) const {
  auto node = Find(path);
  return node ? node->attributes : std::map<std::string, std::string>{};
}

void MemoryFileSystem::AddHardLink(const std::string& existing, const std::string& path) {
  auto node = Require(existing);
  MakeDirectories(path);
  Spot spot = SpotOf(path);
  directories_.at(spot.directory).entries[Folded(spot.name)] = Entry{spot.name, node, 0};
}

Place MemoryFileSystem::PlaceOf(const std::string& path) {
  Spot spot = SpotOf(path);
  if (spot.directory == 0) {
    std::string absolute = !path.empty() && path[0] == '/' ? path : "/work/" + path;
    return Place{HeldDirectory::Missing(DirectoryOf(absolute), ENOENT), spot.name, path};
  }
  return Place{HeldDirectory(nullptr, directories_.at(spot.directory).info, PathOf(spot.directory)), spot.name, path};
}

std::unique_ptr<FileLock> MemoryFileSystem::TryLock(const std::string& directory) {
  Spot spot = SpotOf(directory);
  std::uint64_t inode = spot.name == "." ? root_ : 0;
  if (const Entry* entry = EntryAt(spot)) inode = entry->directory;
  if (inode == 0) throw FileError("lock", directory, ENOENT);
  return TryLock(HeldDirectory(nullptr, directories_.at(inode).info, PathOf(inode)));
}

std::optional<std::string> MemoryFileSystem::OtherCaseName(const Place& place) {
  std::optional<std::uint64_t> inode = InodeOf(place.directory);
  if (!inode) return std::nullopt;
  for (const auto& [key, entry] : directories_.at(*inode).entries) {
    if (entry.spelling != place.name && EqualsCaseBlind(entry.spelling, place.name)) return entry.spelling;
  }
  return std::nullopt;
}

std::optional<FileInfo> MemoryFileSystem::ModesFixed(const Place&) {
  if (!modes_refused_) return std::nullopt;
  FileInfo fresh;
  fresh.type = FileType::kRegular;
  fresh.mode = new_mode_;
  fresh.owner = kUser;
  fresh.group = kGroup;
  return fresh;
}

std::optional<std::uint64_t> MemoryFileSystem::InodeOf(const HeldDirectory& directory) const {
  if (!directory.held() || !DirectoryAt(directory.info().id.inode)) return std::nullopt;
  return directory.info().id.inode;
}

MemoryFileSystem::Spot MemoryFileSystem::SpotOf(const Place& place, const char* operation) const {
  std::optional<std::uint64_t> directory = InodeOf(place.directory);
  if (!directory) {
    throw FileError(operation, place.path, place.directory.held() ? ENOENT : place.directory.error());
  }
  if (place.name == "." || place.name == "..") {
    std::uint64_t itself = DirectoryNamed(*directory, place.name);
    if (itself == root_) return Spot{root_, "."};
    return Spot{directories_.at(itself).parent, directories_.at(itself).name};
  }
  return Spot{*directory, place.name};
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Find(const std::string& path) const {
  const Entry* entry = EntryAt(SpotOf(path));
  return entry ? entry->file : nullptr;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Require(const std::string& path) const {
  auto node = Find(path);
  if (!node) throw FileError("find", path, ENOENT);
  return node;
}

std::uint64_t MemoryFileSystem::ShownInode(const Node& node, const Spot& spot) const {
  const Entry* entry = EntryAt(spot);
  if (names_ == Case::kKept || !entry || entry->spelling == spot.name) return node.inode;
  auto [it, added] = spelling_inodes_.try_emplace({node.inode, spot.name}, 0);
  if (added) {
    it->second = next_inode_++;
    inode_of_spelling_[it->second] = node.inode;
  }
  return it->second;
}

FileInfo MemoryFileSystem::InfoOf(const Node& node, std::uint64_t inode) const {
  FileInfo info;
  info.type = FileType::kRegular;
  info.size = node.data.size();
  info.id = FileId{0, inode};
  info.mode = node.mode;
  info.owner = node.owner;
  info.group = node.group;
  return info;
}

std::optional<FileInfo> MemoryFileSystem::StatSpot(const Spot& spot) const {
  if (spot.name == "." && spot.directory == root_) return directories_.at(root_).info;
  const Entry* entry = EntryAt(spot);
  if (!entry) return std::nullopt;
  if (entry->directory) return directories_.at(entry->directory).info;
  FileInfo info = InfoOf(*entry->file, ShownInode(*entry->file, spot));
  info.links = 0;
  for (const auto& [inode, directory] : directories_) {
    for (const auto& [key, other] : directory.entries) info.links += other.file == entry->file ? 1 : 0;
  }
  return info;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::NewNode(const Spot& spot) {
  auto node = std::make_shared<Node>();
  node->inode = next_inode_++;
  directories_.at(spot.directory).entries[Folded(spot.name)] = Entry{spot.name, node, 0};
  return node;
}

std::unique_ptr<WritableFile> MemoryFileSystem::Writable(std::shared_ptr<Node> node, const Spot& spot,
                                                         const std::string& path) {
  FileId id{0, ShownInode(*node, spot)};
  return std::make_unique<MemoryWritableFile>(std::move(node), id, path, owner_permitted_, modes_refused_, shared_);
}

HeldDirectory MemoryFileSystem::Root() { return HeldDirectory(nullptr, directories_.at(root_).info, "/"); }

HeldDirectory MemoryFileSystem::CurrentDirectory() {
  auto it = directories_.find(work_);
  if (it == directories_.end()) return HeldDirectory::Missing("/work", ENOENT);
  return HeldDirectory(nullptr, it->second.info, PathOf(work_));
}

HeldDirectory MemoryFileSystem::OpenDirectory(const Place& place) {
  std::string path = PathIn(place.directory.path(), place.name);
  std::optional<std::uint64_t> directory = InodeOf(place.directory);
  if (!directory) return HeldDirectory::Missing(path, place.directory.held() ? ENOENT : place.directory.error());
  if (std::uint64_t inode = DirectoryNamed(*directory, place.name)) {
    return HeldDirectory(nullptr, directories_.at(inode).info, path);
  }
  return HeldDirectory::Missing(path, EntryAt(Spot{*directory, place.name}) ? ENOTDIR : ENOENT);
}

std::optional<FileInfo> MemoryFileSystem::Stat(const Place& place) {
  std::optional<std::uint64_t> directory = InodeOf(place.directory);
  if (!directory) return std::nullopt;
  return StatSpot(SpotOf(place, "find"));
}

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const Place& place) {
  Spot spot = SpotOf(place, "open");
  const Entry* entry = EntryAt(spot);
  if (!entry && spot.name == "." && spot.directory == root_) throw FileError("open", place.path, EISDIR);
  if (!entry) throw FileError("open", place.path, ENOENT);
  if (entry->directory) throw FileError("open", place.path, EISDIR);
  return std::make_unique<MemoryReadableFile>(entry->file, *StatSpot(spot), place.path, read_limit_, file_system_type_,
                                              shared_);
}

std::unique_ptr<WritableFile> MemoryFileSystem::CreateNew(const Place& place, std::uint32_t mode) {
  Spot spot = SpotOf(place, "create");
  if (const Entry* entry = EntryAt(spot)) throw FileError("create", place.path, entry->directory ? EISDIR : EEXIST);
  if (spot.name == "." && spot.directory == root_) throw FileError("create", place.path, EISDIR);
  auto node = NewNode(spot);
  node->mode = modes_refused_ ? new_mode_ : mode & 0666;
  return Writable(node, spot, place.path);
}

std::unique_ptr<WritableFile> MemoryFileSystem::OpenForAppend(const Place& place) {
  Spot spot = SpotOf(place, "open for writing");
  const Entry* entry = EntryAt(spot);
  if (!entry || (spot.name == "." && spot.directory == root_)) {
    throw FileError("open for writing", place.path, entry ? EISDIR : ENOENT);
  }
  if (entry->directory) throw FileError("open for writing", place.path, EISDIR);
  return Writable(entry->file, spot, place.path);
}

std::unique_ptr<WritableFile> MemoryFileSystem::OpenDevice(const Place& place) { return OpenForAppend(place); }

void MemoryFileSystem::Remove(const Place& place) {
  Spot spot = SpotOf(place, "delete");
  const Entry* entry = EntryAt(spot);
  if (entry && entry->directory) throw FileError("delete", place.path, EISDIR);
  if (!entry) throw FileError("delete", place.path, ENOENT);
  directories_.at(spot.directory).entries.erase(Folded(spot.name));
}

void MemoryFileSystem::Rename(const Place& from, const Place& to) {
  std::string operation = "rename " + from.path + " to";
  Spot source = SpotOf(from, operation.c_str());
  Spot target = SpotOf(to, operation.c_str());
  const Entry* entry = EntryAt(source);
  const Entry* there = EntryAt(target);
  if (!entry || entry->directory || (there && there->directory)) throw FileError(operation, to.path, ENOENT);
  std::shared_ptr<Node> node = entry->file;
  directories_.at(source.directory).entries.erase(Folded(source.name));
  // The name it is given is the name it shows, as on FAT.
  directories_.at(target.directory).entries[Folded(target.name)] = Entry{target.name, node, 0};
}

void MemoryFileSystem::SyncDirectory(const HeldDirectory& directory) {
  if (!InodeOf(directory)) throw FileError("open directory", directory.path(), ENOENT);
}

std::unique_ptr<FileLock> MemoryFileSystem::TryLock(const HeldDirectory& directory) {
  if (!InodeOf(directory)) throw FileError("lock", directory.path(), ENOENT);
  if (!locks_->insert(directory.info().id.inode).second) return nullptr;
  return std::make_unique<MemoryLock>(locks_, directory.info().id.inode);
}

}  // namespace velmox
