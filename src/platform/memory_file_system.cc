#include "platform/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

class MemoryReadableFile : public ReadableFile {
 public:
  MemoryReadableFile(std::shared_ptr<MemoryFileSystem::Node> node, std::string path, std::size_t read_limit)
      : node_(std::move(node)), path_(std::move(path)), read_limit_(read_limit) {}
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
  std::uint64_t position_ = 0;
};

class MemoryWritableFile : public WritableFile {
 public:
  MemoryWritableFile(std::shared_ptr<MemoryFileSystem::Node> node, std::string path, bool owner_permitted)
      : node_(std::move(node)), path_(std::move(path)), owner_permitted_(owner_permitted) {}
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
  void Close() override {}
  const std::string& path() const override { return path_; }

 private:
  std::shared_ptr<MemoryFileSystem::Node> node_;
  std::string path_;
  bool owner_permitted_;
};

class MemoryLock : public FileLock {
 public:
  MemoryLock(std::shared_ptr<std::set<std::string>> locks, std::string name)
      : locks_(std::move(locks)), name_(std::move(name)) {}
  ~MemoryLock() override { locks_->erase(name_); }

 private:
  std::shared_ptr<std::set<std::string>> locks_;
  std::string name_;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() {
  AddDirectory(".");
  AddDirectory("/", 0755, 0, 0);
}

void MemoryFileSystem::AddDirectory(const std::string& path, std::uint32_t mode, std::uint32_t owner,
                                    std::uint32_t group) {
  FileInfo info;
  info.type = FileType::kDirectory;
  info.id = FileId{0, next_inode_++};
  info.mode = mode;
  info.owner = owner;
  info.group = group;
  directories_[path] = info;
}

void MemoryFileSystem::set_open_writer(const std::string& path, std::optional<OpenWriter> writer) {
  std::uint64_t inode = Require(path)->inode;
  if (writer) {
    open_writers_[inode] = *writer;
  } else {
    open_writers_.erase(inode);
  }
}

WriterSearch MemoryFileSystem::FindOpenWriter(const FileId& id) {
  if (!cannot_tell_.empty()) return WriterSearch{std::nullopt, cannot_tell_};
  auto it = open_writers_.find(id.inode);
  if (id.device != 0 || it == open_writers_.end()) return {};
  return WriterSearch{it->second, ""};
}

std::string MemoryFileSystem::ReadLink(const std::string& path) { throw FileError("follow the link", path, EINVAL); }

std::string MemoryFileSystem::AccountName(std::uint32_t account) {
  return account == 0 ? "root" : account == kUser ? "sysop" : "user" + std::to_string(account);
}

std::string MemoryFileSystem::GroupName(std::uint32_t group) {
  return group == 0 ? "root" : group == kGroup ? "sysop" : "group" + std::to_string(group);
}

void MemoryFileSystem::WriteFile(const std::string& path, std::string contents) {
  auto node = Find(path);
  if (!node) node = NewNode(path);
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
  files_[path] = Require(existing);
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Find(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Require(const std::string& path) const {
  auto node = Find(path);
  if (!node) throw FileError("find", path, ENOENT);
  return node;
}

void MemoryFileSystem::RequireDirectoryOf(const std::string& path, const char* operation) const {
  if (directories_.count(path)) throw FileError(operation, path, EISDIR);
  if (!directories_.count(DirectoryOf(path))) throw FileError(operation, path, ENOENT);
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::NewNode(const std::string& path) {
  auto node = std::make_shared<Node>();
  node->inode = next_inode_++;
  files_[path] = node;
  return node;
}

std::unique_ptr<WritableFile> MemoryFileSystem::Writable(std::shared_ptr<Node> node, const std::string& path) {
  return std::make_unique<MemoryWritableFile>(std::move(node), path, owner_permitted_);
}

std::optional<FileInfo> MemoryFileSystem::Stat(const std::string& given) {
  // The current directory is "/work" to those who ask for it.
  std::string path = given == "/work" ? "." : given.rfind("/work/", 0) == 0 ? given.substr(6) : given;
  if (auto directory = directories_.find(path); directory != directories_.end()) return directory->second;
  auto node = Find(path);
  if (!node) return std::nullopt;
  FileInfo info = InfoOf(*node);
  info.links = static_cast<std::uint64_t>(std::count_if(files_.begin(), files_.end(),
                                                        [&](const auto& entry) { return entry.second == node; }));
  return info;
}

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const std::string& path) {
  RequireDirectoryOf(path, "open");
  auto node = Find(path);
  if (!node) throw FileError("open", path, ENOENT);
  return std::make_unique<MemoryReadableFile>(node, path, read_limit_);
}

std::unique_ptr<WritableFile> MemoryFileSystem::CreateNew(const std::string& path, std::uint32_t mode) {
  RequireDirectoryOf(path, "create");
  if (Find(path)) throw FileError("create", path, EEXIST);
  auto node = NewNode(path);
  node->mode = mode & 0666;
  return Writable(node, path);
}

std::unique_ptr<WritableFile> MemoryFileSystem::OpenForAppend(const std::string& path) {
  RequireDirectoryOf(path, "open for writing");
  auto node = Find(path);
  if (!node) throw FileError("open for writing", path, ENOENT);
  return Writable(node, path);
}

std::unique_ptr<WritableFile> MemoryFileSystem::OpenDevice(const std::string& path) { return OpenForAppend(path); }

void MemoryFileSystem::Remove(const std::string& path) {
  if (directories_.count(path)) throw FileError("delete", path, EISDIR);
  if (files_.erase(path) == 0) throw FileError("delete", path, ENOENT);
}

void MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  auto node = Find(from);
  if (!node) throw FileError("rename " + from + " to", to, ENOENT);
  if (directories_.count(to) || !directories_.count(DirectoryOf(to)))
    throw FileError("rename " + from + " to", to, ENOENT);
  files_.erase(from);
  files_[to] = node;
}

void MemoryFileSystem::SyncDirectory(const std::string& directory) {
  if (!directories_.count(directory)) throw FileError("open directory", directory, ENOENT);
}

std::string MemoryFileSystem::ResolvePath(const std::string& path) {
  if (path.rfind("./", 0) == 0) return path.substr(2);
  return path;
}

std::unique_ptr<FileLock> MemoryFileSystem::TryLock(const std::string& directory) {
  if (!directories_.count(directory)) throw FileError("lock", directory, ENOENT);
  if (!locks_->insert(directory).second) return nullptr;
  return std::make_unique<MemoryLock>(locks_, directory);
}

}  // namespace velmox
