#include "support/faulty_file_system.h"

#include <cerrno>

namespace velmox::test {

namespace {

class FaultyReadable : public ReadableFile {
 public:
  FaultyReadable(FaultyFileSystem& fs, std::unique_ptr<ReadableFile> inner) : fs_(fs), inner_(std::move(inner)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    fs_.Before(Operation::kRead, path());
    return inner_->Read(buffer, size);
  }
  void Seek(std::uint64_t offset) override { inner_->Seek(offset); }
  std::uint64_t Length() override {
    fs_.Before(Operation::kLength, path());
    return inner_->Length();
  }
  FileId Id() override {
    fs_.Before(Operation::kStat, path());
    return inner_->Id();
  }
  FileInfo Info() override {
    fs_.Before(Operation::kStat, path());
    return inner_->Info();
  }
  ExtendedAttributes Attributes() override {
    fs_.Before(Operation::kAttributes, path());
    return inner_->Attributes();
  }
  const std::string& path() const override { return inner_->path(); }
  LeaseState TakeReadLease() override {
    if (fs_.leases() == Leases::kNone) return LeaseState::kUnavailable;
    fs_.Before(Operation::kLease, path());
    return fs_.leases() == Leases::kPretended ? LeaseState::kHeld : inner_->TakeReadLease();
  }
  bool LeaseBroken() override {
    fs_.Before(Operation::kLease, path());
    return fs_.leases() == Leases::kPassed && inner_->LeaseBroken();
  }
  void ReleaseLease() override {
    if (fs_.leases() == Leases::kPassed) inner_->ReleaseLease();
  }
  bool OnPseudoFileSystem() override { return inner_->OnPseudoFileSystem(); }
  std::uint32_t FileSystemType() override { return inner_->FileSystemType(); }
  std::uint64_t NextData(std::uint64_t offset) override {
    fs_.Before(Operation::kRead, path());
    return inner_->NextData(offset);
  }
  std::uint64_t NextHole(std::uint64_t offset) override {
    fs_.Before(Operation::kRead, path());
    return inner_->NextHole(offset);
  }
  bool AwaitWrite(std::chrono::milliseconds timeout) override { return inner_->AwaitWrite(timeout); }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<ReadableFile> inner_;
};

class FaultyWritable : public WritableFile {
 public:
  FaultyWritable(FaultyFileSystem& fs, std::unique_ptr<WritableFile> inner) : fs_(fs), inner_(std::move(inner)) {}
  void Write(std::string_view bytes) override {
    fs_.Before(Operation::kWrite, path());
    inner_->Write(bytes);
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    fs_.Before(Operation::kRead, path());
    return inner_->ReadAt(offset, buffer, size);
  }
  void Truncate(std::uint64_t length) override {
    fs_.Before(Operation::kWrite, path());
    inner_->Truncate(length);
  }
  void AppendHole(std::uint64_t length) override {
    fs_.Before(Operation::kWrite, path());
    inner_->AppendHole(length);
  }
  std::uint64_t NextData(std::uint64_t offset) override {
    fs_.Before(Operation::kRead, path());
    return inner_->NextData(offset);
  }
  std::uint64_t NextHole(std::uint64_t offset) override {
    fs_.Before(Operation::kRead, path());
    return inner_->NextHole(offset);
  }
  void SetMode(std::uint32_t mode) override {
    fs_.Before(Operation::kMode, path());
    inner_->SetMode(mode);
  }
  void SetOwner(std::uint32_t owner, std::uint32_t group) override {
    fs_.Before(Operation::kOwner, path());
    inner_->SetOwner(owner, group);
  }
  FileInfo Info() override {
    fs_.Before(Operation::kStat, path());
    return inner_->Info();
  }
  void SetAttributes(const ExtendedAttributes& attributes) override {
    fs_.Before(Operation::kAttributes, path());
    inner_->SetAttributes(attributes);
  }
  LeaseState TakeWriteLease() override {
    if (fs_.leases() == Leases::kNone) return LeaseState::kUnavailable;
    fs_.Before(Operation::kLease, path());
    return fs_.leases() == Leases::kPretended ? LeaseState::kHeld : inner_->TakeWriteLease();
  }
  void ReleaseLease() override {
    if (fs_.leases() == Leases::kPassed) inner_->ReleaseLease();
  }
  void Sync() override {
    fs_.Before(Operation::kFlush, path());
    inner_->Sync();
  }
  void Close() override {
    fs_.Before(Operation::kClose, path());
    inner_->Close();
  }
  const std::string& path() const override { return inner_->path(); }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<WritableFile> inner_;
};

}  // namespace

const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::kStat: return "stat";
    case Operation::kOpen: return "open";
    case Operation::kCreate: return "create";
    case Operation::kRead: return "read";
    case Operation::kWrite: return "write";
    case Operation::kFlush: return "flush";
    case Operation::kClose: return "close";
    case Operation::kLength: return "length";
    case Operation::kRename: return "rename";
    case Operation::kDelete: return "delete";
    case Operation::kMode: return "mode";
    case Operation::kOwner: return "owner";
    case Operation::kAttributes: return "extended attributes";
    case Operation::kLock: return "lock";
    case Operation::kLease: return "lease";
  }
  return "?";
}

int TypicalError(Operation operation) {
  switch (operation) {
    case Operation::kOpen: return EACCES;
    case Operation::kCreate: return EACCES;
    case Operation::kWrite: return ENOSPC;
    case Operation::kClose: return ENOSPC;
    case Operation::kRename: return EACCES;  // EXDEV comes from set_cross_device
    case Operation::kDelete: return EACCES;
    case Operation::kMode: return EPERM;
    case Operation::kOwner: return EPERM;
    case Operation::kAttributes: return ENOTSUP;
    case Operation::kLock: return ENOLCK;
    default: return EIO;
  }
}

void FaultyFileSystem::FailOperation(int n) {
  set_hook([n](Operation operation, const std::string& path, int number) {
    if (number == n) throw FileError(OperationName(operation), path, TypicalError(operation));
  });
}

void FaultyFileSystem::Before(Operation operation, const std::string& path) {
  ++count_;
  if (hook_) hook_(operation, path, count_);
}

std::optional<FileInfo> FaultyFileSystem::Stat(const Place& place) {
  // A failed stat reads as a missing file.
  try {
    Before(Operation::kStat, place.path);
  } catch (const FileError&) {
    return std::nullopt;
  }
  return inner().Stat(place);
}

std::optional<FileInfo> FaultyFileSystem::LinkStat(const Place& place) {
  try {
    Before(Operation::kStat, place.path);
  } catch (const FileError&) {
    return std::nullopt;
  }
  return inner().LinkStat(place);
}

std::unique_ptr<ReadableFile> FaultyFileSystem::OpenForReading(const Place& place) {
  Before(Operation::kOpen, place.path);
  return std::make_unique<FaultyReadable>(*this, inner().OpenForReading(place));
}

std::unique_ptr<WritableFile> FaultyFileSystem::CreateNew(const Place& place, std::uint32_t mode) {
  Before(Operation::kCreate, place.path);
  return std::make_unique<FaultyWritable>(*this, inner().CreateNew(place, mode));
}

std::unique_ptr<WritableFile> FaultyFileSystem::OpenForAppend(const Place& place) {
  Before(Operation::kOpen, place.path);
  return std::make_unique<FaultyWritable>(*this, inner().OpenForAppend(place));
}

std::unique_ptr<WritableFile> FaultyFileSystem::OpenDevice(const Place& place) {
  Before(Operation::kOpen, place.path);
  return std::make_unique<FaultyWritable>(*this, inner().OpenDevice(place));
}

void FaultyFileSystem::Remove(const Place& place) {
  Before(Operation::kDelete, place.path);
  inner().Remove(place);
}

void FaultyFileSystem::Rename(const Place& from, const Place& to) {
  Before(Operation::kRename, to.path);
  if (cross_device_ && cross_device_(from.path, to.path)) {
    throw FileError("rename " + from.path + " to", to.path, EXDEV);
  }
  inner().Rename(from, to);
}

void FaultyFileSystem::SyncDirectory(const HeldDirectory& directory) {
  Before(Operation::kFlush, directory.path());
  inner().SyncDirectory(directory);
}

std::unique_ptr<FileLock> FaultyFileSystem::TryLock(const HeldDirectory& directory) {
  Before(Operation::kLock, directory.path());
  return inner().TryLock(directory);
}

}  // namespace velmox::test
