// A file system that passes every operation on to another one; a view of
// the disk that changes a few operations derives from it and overrides those.
#ifndef VELMOX_PLATFORM_FORWARDING_FILE_SYSTEM_H_
#define VELMOX_PLATFORM_FORWARDING_FILE_SYSTEM_H_

#include "platform/file_system.h"

namespace velmox {

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  HeldDirectory Root() override { return inner_.Root(); }
  HeldDirectory OpenDirectory(const Place& place) override { return inner_.OpenDirectory(place); }
  std::optional<FileInfo> Stat(const Place& place) override { return inner_.Stat(place); }
  std::optional<FileInfo> LinkStat(const Place& place) override { return inner_.LinkStat(place); }
  std::string ReadLink(const Place& place) override { return inner_.ReadLink(place); }
  std::unique_ptr<ReadableFile> OpenForReading(const Place& place) override { return inner_.OpenForReading(place); }
  std::unique_ptr<WritableFile> CreateNew(const Place& place, std::uint32_t mode) override {
    return inner_.CreateNew(place, mode);
  }
  std::unique_ptr<WritableFile> OpenForAppend(const Place& place) override { return inner_.OpenForAppend(place); }
  std::unique_ptr<WritableFile> OpenDevice(const Place& place) override { return inner_.OpenDevice(place); }
  void Remove(const Place& place) override { inner_.Remove(place); }
  void Rename(const Place& from, const Place& to) override { inner_.Rename(from, to); }
  void SyncDirectory(const HeldDirectory& directory) override { inner_.SyncDirectory(directory); }
  HeldDirectory CurrentDirectory() override { return inner_.CurrentDirectory(); }
  std::unique_ptr<FileLock> TryLock(const HeldDirectory& directory) override { return inner_.TryLock(directory); }
  std::uint32_t RunningAccount() override { return inner_.RunningAccount(); }
  std::string AccountName(std::uint32_t account) override { return inner_.AccountName(account); }
  std::string GroupName(std::uint32_t group) override { return inner_.GroupName(group); }
  WriterSearch FindOpenWriter(const FileId& id) override { return inner_.FindOpenWriter(id); }
  bool IsLocked(const HeldDirectory& directory) override { return inner_.IsLocked(directory); }
  bool MayWriteIn(const HeldDirectory& directory) override { return inner_.MayWriteIn(directory); }
  bool MayGiveOwnerOf(const FileInfo& file) override { return inner_.MayGiveOwnerOf(file); }
  std::uint32_t GroupForFileOf(std::uint32_t account, std::uint32_t group) override {
    return inner_.GroupForFileOf(account, group);
  }
  std::optional<std::string> OtherCaseName(const Place& place) override { return inner_.OtherCaseName(place); }
  std::chrono::steady_clock::time_point Now() override { return inner_.Now(); }
  std::optional<std::chrono::seconds> LeaseBreakTime() override { return inner_.LeaseBreakTime(); }
  std::optional<bool> OnOneMount(const HeldDirectory& a, const HeldDirectory& b) override {
    return inner_.OnOneMount(a, b);
  }
  bool IsMountPoint(const Place& place) override { return inner_.IsMountPoint(place); }
  std::optional<FileInfo> ModesFixed(const Place& file) override { return inner_.ModesFixed(file); }

 protected:
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_FORWARDING_FILE_SYSTEM_H_
