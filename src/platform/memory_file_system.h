// A file system held in memory: every test and fuzz target can run the whole
// program on it without touching the disk.  Paths are taken as written; the
// current directory "." and "/" always exist, other directories are added.
#ifndef VELMOX_PLATFORM_MEMORY_FILE_SYSTEM_H_
#define VELMOX_PLATFORM_MEMORY_FILE_SYSTEM_H_

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/file_system.h"

namespace velmox {

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();

  // Test helpers.
  void AddDirectory(const std::string& path) { directories_.insert(path); }
  void WriteFile(const std::string& path, std::string contents);
  std::optional<std::string> ReadFile(const std::string& path) const;
  std::set<std::string> FileNames() const;
  // Each read gives at most this many bytes, as a pipe or a slow disk may.
  void set_read_limit(std::size_t limit) { read_limit_ = limit; }
  void SetMode(const std::string& path, std::uint32_t mode);

  std::optional<FileInfo> Stat(const std::string& path) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<WritableFile> Create(const std::string& path) override;
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override;
  void CreateIfMissing(const std::string& path) override;
  void Remove(const std::string& path) override;
  void Rename(const std::string& from, const std::string& to) override;
  void SyncDirectory(const std::string& directory) override;
  std::string ResolvePath(const std::string& path) override;

  struct Node {
    std::string data;
    std::uint32_t mode = 0644;
    std::uint64_t inode = 0;
  };

 private:
  std::shared_ptr<Node> Find(const std::string& path) const;
  void RequireDirectoryOf(const std::string& path, const char* operation) const;
  std::shared_ptr<Node> NewNode(const std::string& path);

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::set<std::string> directories_;
  std::uint64_t next_inode_ = 1;
  std::size_t read_limit_ = 0;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_MEMORY_FILE_SYSTEM_H_
