// A file system that passes every operation on to another one; a view of
// the disk that changes a few operations derives from it and overrides those.
#ifndef VELMOX_PLATFORM_FORWARDING_FILE_SYSTEM_H_
#define VELMOX_PLATFORM_FORWARDING_FILE_SYSTEM_H_

#include "platform/file_system.h"

namespace velmox {

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  std::optional<FileInfo> Stat(const std::string& path) override { return inner_.Stat(path); }
  std::optional<FileInfo> LinkStat(const std::string& path) override { return inner_.LinkStat(path); }
  std::string ReadLink(const std::string& path) override { return inner_.ReadLink(path); }
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override { return inner_.OpenForReading(path); }
  std::unique_ptr<WritableFile> CreateNew(const std::string& path, std::uint32_t mode) override {
    return inner_.CreateNew(path, mode);
  }
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override { return inner_.OpenForAppend(path); }
  std::unique_ptr<WritableFile> OpenDevice(const std::string& path) override { return inner_.OpenDevice(path); }
  void Remove(const std::string& path) override { inner_.Remove(path); }
  void Rename(const std::string& from, const std::string& to) override { inner_.Rename(from, to); }
  void SyncDirectory(const std::string& directory) override { inner_.SyncDirectory(directory); }
  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  std::string ResolvePath(const std::string& path) override { return inner_.ResolvePath(path); }
  LinkTarget FollowLinks(const std::string& path) override { return inner_.FollowLinks(path); }
  void HoldDirectory(const std::string& directory) override { inner_.HoldDirectory(directory); }
  std::unique_ptr<FileLock> TryLock(const std::string& directory) override { return inner_.TryLock(directory); }
  std::uint32_t RunningAccount() override { return inner_.RunningAccount(); }
  std::string AccountName(std::uint32_t account) override { return inner_.AccountName(account); }
  std::string GroupName(std::uint32_t group) override { return inner_.GroupName(group); }
  WriterSearch FindOpenWriter(const FileId& id) override { return inner_.FindOpenWriter(id); }
  bool IsLocked(const std::string& directory) override { return inner_.IsLocked(directory); }
  bool MayWriteIn(const std::string& directory) override { return inner_.MayWriteIn(directory); }
  bool MayGiveOwnerOf(const FileInfo& file) override { return inner_.MayGiveOwnerOf(file); }

 protected:
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_FORWARDING_FILE_SYSTEM_H_
