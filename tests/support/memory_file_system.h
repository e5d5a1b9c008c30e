// A file system held in memory: every test and fuzz target can run the whole
// program on it without touching the disk.  The current directory "." (which
// is "/work") and "/" always exist, other directories are added.  As on a
// real disk, a file is a name in a directory, the directory known by its
// identity: a held directory follows the directory when it is renamed, and
// leads nowhere once it is replaced, so that a step that forgot the place of
// a file is seen here too.  The test helpers take paths, walked name by name
// from "/" or from "/work" ("//", "." and ".." as the system takes them).
//
// With case folding on, as on FAT under FUSE, names in a directory that
// differ only in letter case (a-z, A-Z) are one file, which shows another
// inode number under each spelling.
#ifndef VELMOX_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define VELMOX_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

#include <chrono>
#include <functional>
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

  // Whether names that differ only in letter case are one file.
  enum class Case { kKept, kFolded };
  // What statfs would tell of the disk (f_type): ext4's unless set.
  static constexpr std::uint32_t kExt4 = 0xEF53;

  explicit MemoryFileSystem(Case names = Case::kKept);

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
  // The type of file system the disk says it is (statfs f_type).
  void set_file_system_type(std::uint32_t type) { file_system_type_ = type; }
  // A file system without modes or owners, as FAT under FUSE: setting one
  // fails with `error` (ENOSYS there), and a new file shows `new_mode`,
  // whatever was asked for.  0: modes and owners are kept.
  void set_modes_refused(int error, std::uint32_t new_mode) {
    modes_refused_ = error;
    new_mode_ = new_mode;
  }
  // A program that holds `path` open for writing; nothing: none.
  void set_open_writer(const std::string& path, std::optional<OpenWriter> writer);
  // From now on, a look at the open files cannot be made, for this reason
  // (none when empty).
  void set_cannot_tell(std::string why) { cannot_tell_ = std::move(why); }
  // Leases as a local disk gives them, on unless turned off (a file system
  // without them): a read lease is refused while a file is open for
  // writing (here, or by a program set_open_writer names) and broken when
  // it is opened for writing; a write lease is refused while the file is
  // open elsewhere.
  void set_leases(bool leases) { shared_->leases = leases; }
  void set_lease_break_time(std::optional<std::chrono::seconds> time) { shared_->lease_break = time; }
  // The disk's clock, which only the test and the waits move: a wait for a
  // write (AwaitWrite) moves it by what it waits, after `on_wait` (a test
  // that plays a program writing meanwhile) was called.
  void Tick(std::chrono::milliseconds by) { shared_->now += by; }
  void set_on_wait(std::function<void()> on_wait) { shared_->on_wait = std::move(on_wait); }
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
  HeldDirectory CurrentDirectory() override;
  std::unique_ptr<FileLock> TryLock(const HeldDirectory& directory) override;
  std::uint32_t RunningAccount() override { return kUser; }
  std::string AccountName(std::uint32_t account) override;
  std::string GroupName(std::uint32_t group) override;
  WriterSearch FindOpenWriter(const FileId& id) override;
  bool IsLocked(const HeldDirectory& directory) override {
    return directory.held() && locks_->count(directory.info().id.inode) > 0;
  }
  bool MayWriteIn(const HeldDirectory& directory) override { return InodeOf(directory).has_value(); }
  bool MayGiveOwnerOf(const FileInfo& file) override {
    return owner_permitted_ || (file.owner == kUser && file.group == kGroup);
  }
  std::uint32_t GroupForFileOf(std::uint32_t, std::uint32_t group) override { return group; }
  std::optional<std::string> OtherCaseName(const Place& place) override;
  std::chrono::steady_clock::time_point Now() override { return shared_->now; }
  std::optional<std::chrono::seconds> LeaseBreakTime() override { return shared_->lease_break; }

  // What the disk's open files share with it.
  struct Shared {
    bool leases = true;
    std::optional<std::chrono::seconds> lease_break = std::chrono::seconds(45);
    std::chrono::steady_clock::time_point now{};
    std::function<void()> on_wait;
    std::map<std::uint64_t, OpenWriter> open_writers;  // by inode
  };
  std::optional<FileInfo> ModesFixed(const Place& file) override;

  struct Node {
    std::string data;
    std::uint32_t mode = 0644;
    std::uint64_t inode = 0;
    std::uint32_t owner = kUser;
    std::uint32_t group = kGroup;
    std::map<std::string, std::string> attributes;
    int opens = 0;                  // open files of it
    int writers = 0;                // of those, open for writing
    std::uint64_t write_opens = 0;  // how often it was opened for writing
  };

 private:
  // A name in a directory: a file, or a directory (by its inode).
  struct Entry {
    std::string spelling;  // the name as it was made
    std::shared_ptr<Node> file;
    std::uint64_t directory = 0;
  };
  struct Directory {
    FileInfo info;
    std::uint64_t parent = 0;              // the root is its own
    std::string name;                      // its name in its parent
    std::map<std::string, Entry> entries;  // by Folded(name)
  };
  // A name in a directory, found by a test's path.
  struct Spot {
    std::uint64_t directory = 0;  // 0: the path leads nowhere
    std::string name;
  };

  std::string Folded(std::string_view name) const;
  Spot SpotOf(const std::string& path) const;
  Directory* DirectoryAt(std::uint64_t inode);
  const Directory* DirectoryAt(std::uint64_t inode) const;
  const Entry* EntryAt(const Spot& spot) const;
  // The directory a name leads to ("." and ".." too); 0 when none.
  std::uint64_t DirectoryNamed(std::uint64_t directory, const std::string& name) const;
  // The path messages and the walk give a directory; FileNames()'s name of
  // a file in it.
  std::string PathOf(std::uint64_t directory) const;
  std::string ShownName(std::uint64_t directory, const std::string& name) const;
  // The directory a path's directories lead to, made where missing.
  std::uint64_t MakeDirectories(const std::string& path);
  std::uint64_t NewDirectory(std::uint64_t parent, const std::string& name, std::uint32_t mode, std::uint32_t owner,
                             std::uint32_t group);
  // The held directory (nothing: it is gone), and what a place names in it.
  std::optional<std::uint64_t> InodeOf(const HeldDirectory& directory) const;
  Spot SpotOf(const Place& place, const char* operation) const;
  std::shared_ptr<Node> Find(const std::string& path) const;
  std::shared_ptr<Node> Require(const std::string& path) const;
  // The inode the file shows under `spelling`: its own under the name it was
  // made with, and on a disk that folds case another for each other spelling.
  std::uint64_t ShownInode(const Node& node, const Spot& spot) const;
  FileInfo InfoOf(const Node& node, std::uint64_t inode) const;
  std::optional<FileInfo> StatSpot(const Spot& spot) const;
  std::shared_ptr<Node> NewNode(const Spot& spot);
  std::unique_ptr<WritableFile> Writable(std::shared_ptr<Node> node, const Spot& spot, const std::string& path);

  Case names_;
  std::map<std::uint64_t, Directory> directories_;  // by inode
  std::uint64_t root_ = 0, work_ = 0;
  // The inodes a file shows under other spellings, and whose they are.
  mutable std::map<std::pair<std::uint64_t, std::string>, std::uint64_t> spelling_inodes_;
  mutable std::map<std::uint64_t, std::uint64_t> inode_of_spelling_;
  std::string cannot_tell_;
  mutable std::uint64_t next_inode_ = 1;
  std::size_t read_limit_ = 0;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  bool owner_permitted_ = true;
  std::uint32_t file_system_type_ = kExt4;
  int modes_refused_ = 0;
  std::uint32_t new_mode_ = 0;
  std::shared_ptr<std::set<std::uint64_t>> locks_ = std::make_shared<std::set<std::uint64_t>>();  // directories' inodes
};

}  // namespace velmox

#endif  // VELMOX_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
