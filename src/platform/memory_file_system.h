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
  // The account the program runs as, and the one new files belong to.
  static constexpr std::uint32_t kUser = 1000, kGroup = 1000;

  MemoryFileSystem();

  // Test helpers.
  void AddDirectory(const std::string& path, std::uint32_t mode = 0755, std::uint32_t owner = kUser,
                    std::uint32_t group = kGroup);
  void WriteFile(const std::string& path, std::string contents);
  std::optional<std::string> ReadFile(const std::string& path) const;
  std::set<std::string> FileNames() const;
  // Each read gives at most this many bytes, as a pipe or a slow disk may.
  void set_read_limit(std::size_t limit) { read_limit_ = limit; }
  void SetMode(const std::string& path, std::uint32_t mode);
  void SetOwner(const std::string& path, std::uint32_t owner, std::uint32_t group);
  void SetAttribute(const std::string& path, const std::string& name, const std::string& value);
  std::map<std::string, std::string> Attributes(const std::string& path) const;
  // A second name for an existing file.
  void AddHardLink(const std::string& existing, const std::string& path);
  // Whether the program may give a file to another account (as root may).
  void set_owner_permitted(bool permitted) { owner_permitted_ = permitted; }
  // A program that holds `path` open for writing; nothing: none.
  void set_open_writer(const std::string& path, std::optional<OpenWriter> writer);
  // From now on, a look at the open files cannot be made, for this reason
  // (none when empty).
  void set_cannot_tell(std::string why) { cannot_tell_ = std::move(why); }

  std::optional<FileInfo> Stat(const std::string& path) override;
  std::optional<FileInfo> LinkStat(const std::string& path) override { return Stat(path); }
  std::string ReadLink(const std::string& path) override;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateNew(const std::string& path, std::uint32_t mode) override;
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override;
  std::unique_ptr<WritableFile> OpenDevice(const std::string& path) override;
  void Remove(const std::string& path) override;
  void Rename(const std::string& from, const std::string& to) override;
  void SyncDirectory(const std::string& directory) override;
  std::string CurrentDirectory() override { return "/work"; }
  std::string ResolvePath(const std::string& path) override;
  LinkTarget FollowLinks(const std::string& path) override { return LinkTarget{ResolvePath(path), std::nullopt}; }
  void HoldDirectory(const std::string&) override {}
  std::unique_ptr<FileLock> TryLock(const std::string& directory) override;
  std::uint32_t RunningAccount() override { return kUser; }
  std::string AccountName(std::uint32_t account) override;
  std::string GroupName(std::uint32_t group) override;
  WriterSearch FindOpenWriter(const FileId& id) override;
  bool IsLocked(const std::string& directory) override { return locks_->count(directory) > 0; }
  bool MayWriteIn(const std::string& directory) override { return directories_.count(directory) > 0; }
  bool MayGiveOwnerOf(const FileInfo& file) override {
    return owner_permitted_ || (file.owner == kUser && file.group == kGroup);
  }

  struct Node {
    std::string data;
    std::uint32_t mode = 0644;
    std::uint64_t inode = 0;
    std::uint32_t owner = kUser;
    std::uint32_t group = kGroup;
    std::map<std::string, std::string> attributes;
  };

 private:
  std::shared_ptr<Node> Find(const std::string& path) const;
  std::shared_ptr<Node> Require(const std::string& path) const;
  void RequireDirectoryOf(const std::string& path, const char* operation) const;
  std::shared_ptr<Node> NewNode(const std::string& path);
  std::unique_ptr<WritableFile> Writable(std::shared_ptr<Node> node, const std::string& path);

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::map<std::string, FileInfo> directories_;
  std::map<std::uint64_t, OpenWriter> open_writers_;  // by inode
  std::string cannot_tell_;
  std::uint64_t next_inode_ = 1;
  std::size_t read_limit_ = 0;
  bool owner_permitted_ = true;
  std::shared_ptr<std::set<std::string>> locks_ = std::make_shared<std::set<std::string>>();
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_MEMORY_FILE_SYSTEM_H_
