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
    if (!fs_.leases()) return LeaseState::kUnavailable;
    fs_.Before(Operation::kLease, path());
    return inner_->TakeReadLease();
  }
  bool LeaseBroken() override {
    fs_.Before(Operation::kLease, path());
    return inner_->LeaseBroken();
  }
  void ReleaseLease() override { inner_->ReleaseLease(); }
  bool OnPseudoFileSystem() override { return inner_->OnPseudoFileSystem(); }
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

std::optional<FileInfo> FaultyFileSystem::Stat(const std::string& path) {
  // A failed stat reads as a missing file.
  try {
    Before(Operation::kStat, path);
  } catch (const FileError&) {
    return std::nullopt;
  }
  return inner().Stat(path);
}

std::optional<FileInfo> FaultyFileSystem::LinkStat(const std::string& path) {
  try {
    Before(Operation::kStat, path);
  } catch (const FileError&) {
    return std::nullopt;
  }
  return inner().LinkStat(path);
}

std::unique_ptr<ReadableFile> FaultyFileSystem::OpenForReading(const std::string& path) {
  Before(Operation::kOpen, path);
  return std::make_unique<FaultyReadable>(*this, inner().OpenForReading(path));
}

std::unique_ptr<WritableFile> FaultyFileSystem::CreateNew(const std::string& path, std::uint32_t mode) {
  Before(Operation::kCreate, path);
  return std::make_unique<FaultyWritable>(*this, inner().CreateNew(path, mode));
}

std::unique_ptr<WritableFile> FaultyFileSystem::OpenForAppend(const std::string& path) {
  Before(Operation::kOpen, path);
  return std::make_unique<FaultyWritable>(*this, inner().OpenForAppend(path));
}

std::unique_ptr<WritableFile> FaultyFileSystem::OpenDevice(const std::string& path) {
  Before(Operation::kOpen, path);
  return std::make_unique<FaultyWritable>(*this, inner().OpenDevice(path));
}

void FaultyFileSystem::Remove(const std::string& path) {
  Before(Operation::kDelete, path);
  inner().Remove(path);
}

void FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  Before(Operation::kRename, to);
  if (cross_device_ && cross_device_(from, to)) throw FileError("rename " + from + " to", to, EXDEV);
  inner().Rename(from, to);
}

void FaultyFileSystem::SyncDirectory(const std::string& directory) {
  Before(Operation::kFlush, directory);
  inner().SyncDirectory(directory);
}

std::unique_ptr<FileLock> FaultyFileSystem::TryLock(const std::string& name) {
  Before(Operation::kLock, name);
  return inner().TryLock(name);
}

}  // namespace velmox::test
