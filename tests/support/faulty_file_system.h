// A file system that passes every operation on to another one, and lets a
// test step in before each: to fail it with the error a disk really gives, to
// kill the process there, or to let another program append to the log.
#ifndef VELMOX_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
#define VELMOX_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_

#include <functional>
#include <string>

#include "platform/forwarding_file_system.h"

namespace velmox::test {

enum class Operation {
  kStat,
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kFlush,
  kClose,
  kLength,
  kRename,
  kDelete,
  kMode,
  kOwner,
  kAttributes,
  kLock,
  kLease  // taking a lease, or asking whether it was broken
};

// What the files' leases are: the disk's own (a test that plays the BBS on
// the real disk waits on them as the BBS would), leases granted without
// being taken (for a test that writes the log from its own process while a
// run would hold one, which would otherwise wait for the kernel's
// lease-break-time), or none (a file system without them).
enum class Leases { kPassed, kPretended, kNone };

const char* OperationName(Operation operation);

// The errno a real disk gives for a failed operation of this kind.
int TypicalError(Operation operation);

class FaultyFileSystem : public ForwardingFileSystem {
 public:
  // Called before every operation with its kind, its path and its number
  // (counted from 1); it may throw a FileError to fail the operation.
  using Hook = std::function<void(Operation, const std::string& path, int number)>;

  explicit FaultyFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  void set_hook(Hook hook) { hook_ = std::move(hook); }
  // Makes the n-th operation fail with its typical error.
  void FailOperation(int n);
  // Renames between names for which this is true fail with EXDEV, as between
  // two file systems.
  void set_cross_device(std::function<bool(const std::string&, const std::string&)> cross) {
    cross_device_ = std::move(cross);
  }
  int operations() const { return count_; }
  void set_leases(Leases leases) { leases_ = leases; }
  // The clock the run's waits are measured by, in place of the disk's.
  void set_now(std::function<std::chrono::steady_clock::time_point()> now) { now_ = std::move(now); }
  std::chrono::steady_clock::time_point Now() override { return now_ ? now_() : ForwardingFileSystem::Now(); }
  Leases leases() const { return leases_; }
  // Where a set_cross_device test says the renames cross, whether two
  // directories are on one mount cannot be told ahead.
  std::optional<bool> OnOneMount(const HeldDirectory& a, const HeldDirectory& b) override {
    return cross_device_ ? std::nullopt : ForwardingFileSystem::OnOneMount(a, b);
  }

  std::optional<FileInfo> Stat(const Place& place) override;
  std::optional<FileInfo> LinkStat(const Place& place) override;
  std::unique_ptr<ReadableFile> OpenForReading(const Place& place) override;
  std::unique_ptr<WritableFile> CreateNew(const Place& place, std::uint32_t mode) override;
  std::unique_ptr<WritableFile> OpenForAppend(const Place& place) override;
  std::unique_ptr<WritableFile> OpenDevice(const Place& place) override;
  void Remove(const Place& place) override;
  void Rename(const Place& from, const Place& to) override;
  void SyncDirectory(const HeldDirectory& directory) override;
  std::unique_ptr<FileLock> TryLock(const HeldDirectory& directory) override;

  // Used by the wrapped files.
  void Before(Operation operation, const std::string& path);

 private:
  Hook hook_;
  std::function<bool(const std::string&, const std::string&)> cross_device_;
  int count_ = 0;
  Leases leases_ = Leases::kPassed;
  std::function<std::chrono::steady_clock::time_point()> now_;
};

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
