// A file system held in memory: every test and fuzz target can run the whole
// program on it without touching the disk.  The current directory "." (which
// is "/work") and "/" always exist, other directories are added.  A held
// directory is held by its identity, as on a real disk: a place in it follows
// the directory when it is renamed, and leads nowhere once it is replaced, so
// that a step that forgot the place of a file is seen here too.  The test
// helpers take paths.
#ifndef VELMOX_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define VELMOX_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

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

  // Test helpers.  A directory added again keeps its identity and gets the
  // mode and owner given.
  void AddDirectory(const std::string& path, std::uint32_t mode = 0755, std::uint32_t owner = kUser,
                    std::uint32_t group = kGroup);
  // The directory and all in it under a new name, as `mv` does.
  void RenameDirectory(const std::string& from, const std::string& to);
  // Another, empty directory in the place of `path`.
  void ReplaceDirectory(const std::string& path);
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
  // The operations below by a path, for a test that plays another program.
  std::optional<FileInfo> Stat(const std::string& path) { return Stat(PlaceOf(path)); }
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) { return OpenForReading(PlaceOf(path)); }
  std::unique_ptr<WritableFile> CreateNew(const std::string& path, std::uint32_t mode) {
    return CreateNew(PlaceOf(path), mode);
  }
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) { return OpenForAppend(PlaceOf(path)); }
  void Remove(const std::string& path) { Remove(PlaceOf(path)); }
  void Rename(const std::string& from, const std::string& to) { Rename(PlaceOf(from), PlaceOf(to)); }
  std::unique_ptr<FileLock> TryLock(const std::string& directory);
  Place PlaceOf(const std::string& path);

  HeldDirectory Root() override;
  HeldDirectory OpenDirectory(const Place& place) override;
  std::optional<FileInfo> Stat(const Place& place) override;
  std::optional<FileInfo> LinkStat(const Place& place) override { return Stat(place); }
  std::string ReadLink(const Place& place) override;
  std::unique_ptr<ReadableFile> OpenForReading(const Place& place) override;
  std::unique_ptr<WritableFile> CreateNew(const Place& place, std::uint32_t mode) override;
  std::unique_ptr<WritableFile> OpenForAppend(const Place& place) override;
  std::unique_ptr<WritableFile> OpenDevice(const Place& place) override;
  void Remove(const Place& place) override;
  void Rename(const Place& from, const Place& to) override;
  void SyncDirectory(const HeldDirectory& directory) override;
  HeldDirectory CurrentDirectory() override { return HeldDirectory(nullptr, directories_.at("."), "/work"); }
  std::unique_ptr<FileLock> TryLock(const HeldDirectory& directory) override;
  std::uint32_t RunningAccount() override { return kUser; }
  std::string AccountName(std::uint32_t account) override;
  std::string GroupName(std::uint32_t group) override;
  WriterSearch FindOpenWriter(const FileId& id) override;
  bool IsLocked(const HeldDirectory& directory) override {
    return directory.held() && locks_->count(directory.info().id.inode) > 0;
  }
  bool MayWriteIn(const HeldDirectory& directory) override { return KeyOf(directory).has_value(); }
  bool MayGiveOwnerOf(const FileInfo& file) override {
    return owner_permitted_ || (file.owner == kUser && file.group == kGroup);
  }
  std::uint32_t GroupForFileOf(std::uint32_t, std::uint32_t group) override { return group; }
  std::optional<std::string> OtherCaseName(const Place& place) override;

  struct Node {
    std::string data;
    std::uint32_t mode = 0644;
    std::uint64_t inode = 0;
    std::uint32_t owner = kUser;
    std::uint32_t group = kGroup;
    std::map<std::string, std::string> attributes;
  };

 private:
  // Where a held directory is now (nothing: it is gone), and the key of a
  // name in it; "." is the current directory, "/..." lies outside it.
  std::optional<std::string> KeyOf(const HeldDirectory& directory) const;
  std::string KeyOf(const Place& place, const char* operation) const;
  std::optional<FileInfo> StatKey(const std::string& key) const;
  std::shared_ptr<Node> Find(const std::string& path) const;
  std::shared_ptr<Node> Require(const std::string& path) const;
  void RequireDirectoryOf(const std::string& key, const std::string& path, const char* operation) const;
  std::shared_ptr<Node> NewNode(const std::string& key);
  std::unique_ptr<WritableFile> Writable(std::shared_ptr<Node> node, const std::string& path);

  std::map<std::string, std::shared_ptr<Node>> files_;
  std::map<std::string, FileInfo> directories_;
  std::map<std::uint64_t, OpenWriter> open_writers_;  // by inode
  std::string cannot_tell_;
  std::uint64_t next_inode_ = 1;
  std::size_t read_limit_ = 0;
  bool owner_permitted_ = true;
  std::shared_ptr<std::set<std::uint64_t>> locks_ = std::make_shared<std::set<std::uint64_t>>();  // directories' inodes
};

}  // namespace velmox

#endif  // VELMOX_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
