#include "platform/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmox {

namespace {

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
  const std::string& path() const override { return path_; }

 private:
  std::shared_ptr<MemoryFileSystem::Node> node_;
  std::string path_;
  std::size_t read_limit_;
  std::uint64_t position_ = 0;
};

class MemoryWritableFile : public WritableFile {
 public:
  MemoryWritableFile(std::shared_ptr<MemoryFileSystem::Node> node, std::string path)
      : node_(std::move(node)), path_(std::move(path)) {}
  void Write(std::string_view bytes) override { node_->data.append(bytes); }
  void Truncate(std::uint64_t length) override {
    node_->data.resize(std::min<std::uint64_t>(length, node_->data.size()));
  }
  void SetMode(std::uint32_t mode) override { node_->mode = mode; }
  void Sync() override {}
  void Close() override {}
  const std::string& path() const override { return path_; }

 private:
  std::shared_ptr<MemoryFileSystem::Node> node_;
  std::string path_;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() {
  directories_.insert(".");
  directories_.insert("/");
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

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Find(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second;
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

std::optional<FileInfo> MemoryFileSystem::Stat(const std::string& path) {
  FileInfo info;
  if (directories_.count(path)) {
    info.type = FileType::kDirectory;
    return info;
  }
  auto node = Find(path);
  if (!node) return std::nullopt;
  info.type = FileType::kRegular;
  info.size = node->data.size();
  info.inode = node->inode;
  info.mode = node->mode;
  return info;
}

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const std::string& path) {
  RequireDirectoryOf(path, "open");
  auto node = Find(path);
  if (!node) throw FileError("open", path, ENOENT);
  return std::make_unique<MemoryReadableFile>(node, path, read_limit_);
}

std::unique_ptr<WritableFile> MemoryFileSystem::Create(const std::string& path) {
  RequireDirectoryOf(path, "create");
  auto node = Find(path);
  if (!node) node = NewNode(path);
  node->data.clear();
  return std::make_unique<MemoryWritableFile>(node, path);
}

std::unique_ptr<WritableFile> MemoryFileSystem::OpenForAppend(const std::string& path) {
  RequireDirectoryOf(path, "open for writing");
  auto node = Find(path);
  if (!node) throw FileError("open for writing", path, ENOENT);
  return std::make_unique<MemoryWritableFile>(node, path);
}

void MemoryFileSystem::CreateIfMissing(const std::string& path) {
  RequireDirectoryOf(path, "create");
  if (!Find(path)) NewNode(path);
}

void MemoryFileSystem::SetMode(const std::string& path, std::uint32_t mode) {
  auto node = Find(path);
  if (!node) throw FileError("set the permissions of", path, ENOENT);
  node->mode = mode;
}

void MemoryFileSystem::Remove(const std::string& path) {
  if (directories_.count(path)) throw FileError("delete", path, EISDIR);
  if (files_.erase(path) == 0) throw FileError("delete", path, ENOENT);
}

void MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  auto node = Find(from);
  if (!node) throw FileError("rename " + from + " to", to, ENOENT);
  if (directories_.count(to) || !directories_.count(DirectoryOf(to))) throw FileError("rename " + from + " to", to, ENOENT);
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

}  // namespace velmox
