#include "support/memory_file_system.h"

#include "text/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velmox {

namespace {

FileInfo InfoOf(const MemoryFileSystem::Node& node) {
  FileInfo info;
  info.type = FileType::kRegular;
  info.size = node.data.size();
  info.id = FileId{0, node.inode};
  info.mode = node.mode;
  info.owner = node.owner;
  info.group = node.group;
  return info;
}

using Shared = MemoryFileSystem::Shared;

class MemoryReadableFile : public ReadableFile {
 public:
  MemoryReadableFile(std::shared_ptr<MemoryFileSystem::Node> node, std::string path, std::size_t read_limit,
                     std::shared_ptr<Shared> shared)
      : node_(std::move(node)), path_(std::move(path)), read_limit_(read_limit), shared_(std::move(shared)) {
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
  FileId Id() override { return FileId{0, node_->inode}; }
  FileInfo Info() override { return InfoOf(*node_); }
  ExtendedAttributes Attributes() override { return {node_->attributes.begin(), node_->attributes.end()}; }
  const std::string& path() const override { return path_; }

 private:
  std::shared_ptr<MemoryFileSystem::Node> node_;
  std::string path_;
  std::size_t read_limit_;
  std::shared_ptr<Shared> shared_;
  std::uint64_t position_ = 0;
  bool leased_ = false;
  std::uint64_t leased_at_ = 0;
};

class MemoryWritableFile : public WritableFile {
 public:
  MemoryWritableFile(std::shared_ptr<MemoryFileSystem::Node> node, std::string path, bool owner_permitted,
                     std::shared_ptr<Shared> shared)
      : node_(std::move(node)), path_(std::move(path)), owner_permitted_(owner_permitted), shared_(std::move(shared)) {
    ++node_->opens;
    ++node_->writers;
    ++node_->write_opens;
  }
  ~MemoryWritableFile() override { Close(); }
  LeaseState TakeWriteLease() override {
    if (!shared_->leases) return LeaseState::kUnavailable;
    return node_->opens > 1 || shared_->open_writers.count(node_->inode) ? LeaseState::kWriterOpen
                                                                          : LeaseState::kHeld;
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
  void SetMode(std::uint32_t mode) override { node_->mode = mode; }
  void SetOwner(std::uint32_t owner, std::uint32_t group) override {
    if (!owner_permitted_ && (owner != node_->owner || group != node_->group)) {
      throw FileError("set the owner of", path_, EPERM);
    }
    node_->owner = owner;
    node_->group = group;
  }
  FileInfo Info() override { return InfoOf(*node_); }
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
  std::string path_;
  bool owner_permitted_;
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

// A test's path as the key of the maps: "." is the current directory
// ("/work"), a name in it stands alone, a path elsewhere starts with "/".
std::string Key(std::string path) {
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/work") return ".";
  if (path.rfind("/work/", 0) == 0) return Key(path.substr(6));
  return path;
}

// The key of `name` in the directory of key `directory`.
std::string KeyIn(const std::string& directory, const std::string& name) {
  if (name == "." || name.empty()) return directory;
  if (name == "..") return directory == "." ? "/" : DirectoryOf(directory);
  if (directory == ".") return name;
  return Key((directory == "/" ? "/" : directory + "/") + name);
}

// The absolute path of a key, as the walk names it.
std::string AbsolutePath(const std::string& key) {
  if (key == ".") return "/work";
  return key[0] == '/' ? key : "/work/" + key;
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() {
  AddDirectory(".");
  AddDirectory("/", 0755, 0, 0);
}

void MemoryFileSystem::AddDirectory(const std::string& path, std::uint32_t mode, std::uint32_t owner,
                                    std::uint32_t group) {
  FileInfo& info = directories_[Key(path)];
  if (info.id.inode == 0) info.id = FileId{0, next_inode_++};
  info.type = FileType::kDirectory;
  info.mode = mode;
  info.owner = owner;
  info.group = group;
}

void MemoryFileSystem::RenameDirectory(const std::string& from, const std::string& to) {
  std::string old_key = Key(from), new_key = Key(to), prefix = old_key + "/";
  auto move = [&](auto& entries) {
    std::vector<std::string> keys;
    for (const auto& entry : entries) {
      if (entry.first == old_key || entry.first.rfind(prefix, 0) == 0) keys.push_back(entry.first);
    }
    for (const std::string& key : keys) {
      auto node = entries.extract(key);
      node.key() = new_key + key.substr(old_key.size());
      entries.insert(std::move(node));
    }
  };
  move(directories_);
  move(files_);
}

void MemoryFileSystem::ReplaceDirectory(const std::string& path) {
  std::string key = Key(path), prefix = key + "/";
  std::erase_if(files_, [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
  directories_[key].id = FileId{0, next_inode_++};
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
  auto it = shared_->open_writers.find(id.inode);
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
  if (!node) node = NewNode(Key(path));
  node->data = std::move(contents);
}

std::optional<std::string> MemoryFileSystem::ReadFile(const std::string& path) const {
  auto node = Find(path);
  if (!node) return std::nullopt;
  return node->data;
}

std::set<std::string> MemoryFileSystem::FileNames() const {
  std::set<std::string> names;
  for (const auto& [name, node] : files_) names.insert(name);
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
  files_[Key(path)] = Require(existing);
}

Place MemoryFileSystem::PlaceOf(const std::string& path) {
  std::string key = Key(path);
  std::string directory = key == "." ? "/" : key[0] == '/' ? DirectoryOf(key) : Key(DirectoryOf(key));
  std::string name = key == "." ? "work" : std::string(BaseNameOf(key));
  auto found = directories_.find(directory);
  HeldDirectory held = found == directories_.end() ? HeldDirectory::Missing(AbsolutePath(directory), ENOENT)
                                                   : HeldDirectory(nullptr, found->second, AbsolutePath(directory));
  return Place{held, name, path};
}

std::unique_ptr<FileLock> MemoryFileSystem::TryLock(const std::string& directory) {
  std::string key = Key(directory);
  auto found = directories_.find(key);
  if (found == directories_.end()) throw FileError("lock", directory, ENOENT);
  return TryLock(HeldDirectory(nullptr, found->second, AbsolutePath(key)));
}

std::optional<std::string> MemoryFileSystem::OtherCaseName(const Place& place) {
  std::optional<std::string> directory = KeyOf(place.directory);
  if (!directory) return std::nullopt;
  auto look = [&](const std::string& key) -> std::optional<std::string> {
    std::string name(BaseNameOf(key));
    if (key == "." || KeyIn(*directory, name) != key || name == place.name || !EqualsCaseBlind(name, place.name)) {
      return std::nullopt;
    }
    return name;
  };
  for (const auto& [key, node] : files_) {
    if (std::optional<std::string> found = look(key)) return found;
  }
  for (const auto& [key, info] : directories_) {
    if (std::optional<std::string> found = look(key)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> MemoryFileSystem::KeyOf(const HeldDirectory& directory) const {
  if (!directory.held()) return std::nullopt;
  for (const auto& [key, info] : directories_) {
    if (info.id == directory.info().id) return key;
  }
  return std::nullopt;
}

std::string MemoryFileSystem::KeyOf(const Place& place, const char* operation) const {
  std::optional<std::string> directory = KeyOf(place.directory);
  if (!directory) {
    throw FileError(operation, place.path, place.directory.held() ? ENOENT : place.directory.error());
  }
  return KeyIn(*directory, place.name);
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Find(const std::string& path) const {
  auto it = files_.find(Key(path));
  return it == files_.end() ? nullptr : it->second;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Require(const std::string& path) const {
  auto node = Find(path);
  if (!node) throw FileError("find", path, ENOENT);
  return node;
}

void MemoryFileSystem::RequireDirectoryOf(const std::string& key, const std::string& path,
                                          const char* operation) const {
  if (directories_.count(key)) throw FileError(operation, path, EISDIR);
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::NewNode(const std::string& key) {
  auto node = std::make_shared<Node>();
  node->inode = next_inode_++;
  files_[key] = node;
  return node;
}

std::unique_ptr<WritableFile> MemoryFileSystem::Writable(std::shared_ptr<Node> node, const std::string& path) {
  return std::make_unique<MemoryWritableFile>(std::move(node), path, owner_permitted_, shared_);
}

HeldDirectory MemoryFileSystem::Root() { return HeldDirectory(nullptr, directories_.at("/"), "/"); }

HeldDirectory MemoryFileSystem::OpenDirectory(const Place& place) {
  std::string path = PathIn(place.directory.path(), place.name);
  std::optional<std::string> directory = KeyOf(place.directory);
  if (!directory) return HeldDirectory::Missing(path, place.directory.held() ? ENOENT : place.directory.error());
  std::string key = KeyIn(*directory, place.name);
  if (auto found = directories_.find(key); found != directories_.end()) {
    return HeldDirectory(nullptr, found->second, path);
  }
  return HeldDirectory::Missing(path, files_.count(key) ? ENOTDIR : ENOENT);
}

std::optional<FileInfo> MemoryFileSystem::StatKey(const std::string& key) const {
  if (auto directory = directories_.find(key); directory != directories_.end()) return directory->second;
  auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  const std::shared_ptr<Node>& node = it->second;
  FileInfo info = InfoOf(*node);
  info.links = static_cast<std::uint64_t>(std::count_if(files_.begin(), files_.end(),
                                                        [&](const auto& entry) { return entry.second == node; }));
  return info;
}

std::optional<FileInfo> MemoryFileSystem::Stat(const Place& place) {
  std::optional<std::string> directory = KeyOf(place.directory);
  if (!directory) return std::nullopt;
  return StatKey(KeyIn(*directory, place.name));
}

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const Place& place) {
  std::string key = KeyOf(place, "open");
  RequireDirectoryOf(key, place.path, "open");
  auto it = files_.find(key);
  if (it == files_.end()) throw FileError("open", place.path, ENOENT);
  return std::make_unique<MemoryReadableFile>(it->second, place.path, read_limit_, shared_);
}

std::unique_ptr<WritableFile> MemoryFileSystem::CreateNew(const Place& place, std::uint32_t mode) {
  std::string key = KeyOf(place, "create");
  RequireDirectoryOf(key, place.path, "create");
  if (files_.count(key)) throw FileError("create", place.path, EEXIST);
  auto node = NewNode(key);
  node->mode = mode & 0666;
  return Writable(node, place.path);
}

std::unique_ptr<WritableFile> MemoryFileSystem::OpenForAppend(const Place& place) {
  std::string key = KeyOf(place, "open for writing");
  RequireDirectoryOf(key, place.path, "open for writing");
  auto it = files_.find(key);
  if (it == files_.end()) throw FileError("open for writing", place.path, ENOENT);
  return Writable(it->second, place.path);
}

std::unique_ptr<WritableFile> MemoryFileSystem::OpenDevice(const Place& place) { return OpenForAppend(place); }

void MemoryFileSystem::Remove(const Place& place) {
  std::string key = KeyOf(place, "delete");
  if (directories_.count(key)) throw FileError("delete", place.path, EISDIR);
  if (files_.erase(key) == 0) throw FileError("delete", place.path, ENOENT);
}

void MemoryFileSystem::Rename(const Place& from, const Place& to) {
  std::string operation = "rename " + from.path + " to";
  std::string source = KeyOf(from, operation.c_str());
  std::string target = KeyOf(to, operation.c_str());
  auto it = files_.find(source);
  if (it == files_.end() || directories_.count(target)) throw FileError(operation, to.path, ENOENT);
  auto node = it->second;
  files_.erase(it);
  files_[target] = node;
}

void MemoryFileSystem::SyncDirectory(const HeldDirectory& directory) {
  if (!KeyOf(directory)) throw FileError("open directory", directory.path(), ENOENT);
}

std::unique_ptr<FileLock> MemoryFileSystem::TryLock(const HeldDirectory& directory) {
  if (!KeyOf(directory)) throw FileError("lock", directory.path(), ENOENT);
  if (!locks_->insert(directory.info().id.inode).second) return nullptr;
  return std::make_unique<MemoryLock>(locks_, directory.info().id.inode);
}

}  // namespace velmox
