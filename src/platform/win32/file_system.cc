// The disk through Win32 and NT calls.  Every name is opened relative to its
// held directory's handle (NtCreateFile with a root directory), so that a
// directory renamed or replaced later leads nowhere else; the drives stand
// in the top of every walk, a directory without a handle.  Names are code
// page 437 bytes, UTF-16 here through that code page; the file systems fold
// letter case themselves.
#include "platform/file_system.h"

#include <winternl.h>

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux_file_systems.h"
#include "platform/paths.h"
#include "platform/win32/win32.h"

namespace velmox {

namespace {

using win32::AsHandle;
using win32::AsNative;
using win32::ErrnoOf;
using win32::ErrnoOfStatus;
using win32::Narrow;
using win32::Wide;

// FileRenameInfoEx (Windows 10 1709 on), which the headers give only to a
// build for that version: the rename with flags.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The lock file of a run, in the directory it locks.
constexpr wchar_t kLockName[] = L"VELMOX.LCK";

// FileSystemType(): the kind of file system, and a bit for one that would
// grant no oplock on the file.
// Marked apart from Linux's types, which a disk in memory may give.
enum : std::uint32_t {
  kWindowsMark = 0x57000000,
  kOtherFileSystem = kWindowsMark,
  kNtfs = kWindowsMark | 1,
  kRefs = kWindowsMark | 2,
  kFat = kWindowsMark | 3,
  kExFat = kWindowsMark | 4,
  kNoOplock = 0x100,
};

using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

NtCreateFileCall NtCreate() {
  static const NtCreateFileCall call = reinterpret_cast<NtCreateFileCall>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
  return call;
}

// What an open asks for.
struct Open {
  ACCESS_MASK access;
  ULONG share;
  ULONG disposition;
  ULONG options;
  bool overlapped = false;  // I/O that waits on an event (a handle an oplock can be on)
};
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kSync = FILE_SYNCHRONOUS_IO_NONALERT;

// The NT path of a whole Windows path ("C:\BBS" -> "\??\C:\BBS").
std::wstring NtPathOf(const std::string& path) {
  std::wstring wide = Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return L"\\??\\" + wide;
}

// Opens `name` in `directory`: relative to its handle; a drive's root by its
// NT path when the directory is the top of every walk; ".." by the
// directory's path (NT names have no ".."), which the walker confirms.
// Gives 0 or the errno value.
int OpenIn(const HeldDirectory& directory, const std::string& name, const Open& open, Fd& out) {
  if (!directory.held()) return directory.error();
  std::wstring relative;
  HANDLE root = nullptr;
  if (directory.handle() == kNoHandle) {
    if (name == "." || name == "..") return ENOTSUP;  // the top is no directory of the disk
    if (DriveRootLength(name) != 2 || name.size() != 2) return ENOENT;
    relative = NtPathOf(name + "\\");
  } else if (name == "..") {
    std::string up = DirectoryOf(directory.path());
    if (up == kTopPath) return ENOTSUP;
    relative = NtPathOf(up);
  } else {
    root = AsHandle(directory.handle());
    if (name != ".") relative = Wide(name);
    if (relative.find_first_of(L"\\/") != std::wstring::npos) return ENOENT;
  }
  UNICODE_STRING object{static_cast<USHORT>(relative.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(relative.size() * sizeof(wchar_t)), relative.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK status_block{};
  HANDLE handle = nullptr;
  NtCreateFileCall create = NtCreate();
  if (create == nullptr) return ENOSYS;
  NTSTATUS status = create(&handle, open.access | SYNCHRONIZE, &attributes, &status_block, nullptr,
                           FILE_ATTRIBUTE_NORMAL, open.share, open.disposition,
                           open.options | (open.overlapped ? 0 : kSync), nullptr, 0);
  if (status < 0) return ErrnoOfStatus(status);
  out = Fd(AsNative(handle));
  return 0;
}

Fd OpenOrThrow(const Place& place, const Open& open, const char* operation) {
  Fd fd;
  if (int error = OpenIn(place.directory, place.name, open, fd)) throw FileError(operation, place.path, error);
  return fd;
}

// The accounts as FileInfo numbers them: 0 for Administrators and SYSTEM
// (the trusted ones, as root is), 1 for the account this process runs as,
// and one more number for each other account met, its SID kept.
class Accounts {
 public:
  Accounts() {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      DWORD size = 0;
      ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      std::vector<unsigned char> buffer(size);
      if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        me_ = Keep(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
      }
      ::CloseHandle(token);
    }
  }

  static constexpr std::uint32_t kTrusted = 0;
  static constexpr std::uint32_t kMe = 1;

  std::uint32_t Number(PSID sid) {
    if (sid == nullptr || !::IsValidSid(sid)) return kTrusted + 2;
    if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid)) {
      return kTrusted;
    }
    std::string text = Keep(sid);
    if (text == me_) return kMe;
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < others_.size(); ++i) {
      if (others_[i] == text) return static_cast<std::uint32_t>(i + 2);
    }
    others_.push_back(text);
    return static_cast<std::uint32_t>(others_.size() + 1);
  }

  // "DOMAIN\name", or the SID's text where it names no account.
  std::string Name(std::uint32_t number) {
    if (number == kTrusted) return "Administrators";
    std::string text;
    if (number == kMe) {
      text = me_;
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      if (number - 2 < others_.size()) text = others_[number - 2];
    }
    PSID sid = nullptr;
    if (text.empty() || !::ConvertStringSidToSidA(text.c_str(), &sid)) return "account " + std::to_string(number);
    wchar_t name[256], domain[256];
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use;
    std::string shown = text;
    if (::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
      shown = (domain_size ? Narrow(domain) + "\\" : "") + Narrow(name);
    }
    ::LocalFree(sid);
    return shown;
  }

  bool MayWriteFreely(PSID sid) { return Number(sid) <= kMe || ::IsWellKnownSid(sid, WinCreatorOwnerSid); }

 private:
  static std::string Keep(PSID sid) {
    char* text = nullptr;
    if (!::ConvertSidToStringSidA(sid, &text)) return {};
    std::string kept = text;
    ::LocalFree(text);
    return kept;
  }

  std::mutex mutex_;
  std::string me_;
  std::vector<std::string> others_;
};

// What lets an account change a file, or what a directory holds: for a
// directory, only the removal or replacement of its entries, as a sticky
// directory on a POSIX system (others may add a name there, as every
// account may in C:\, but never take another's away or put another file
// in its place).
constexpr DWORD kOwnerRights = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
constexpr DWORD kFileWriteRights = kOwnerRights | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE;
constexpr DWORD kDirectoryWriteRights = kOwnerRights | FILE_DELETE_CHILD;

// The owner, and whether an account other than the trusted ones and the
// running one may write, from the file's security descriptor: as "others
// may write" in the mode bits, which the trust rule reads.  An ACE that
// only the children inherit does not count; a missing DACL lets everyone
// write.
void AddOwnerAndDacl(Accounts& accounts, HANDLE handle, bool directory, FileInfo& info) {
  const DWORD rights = directory ? kDirectoryWriteRights : kFileWriteRights;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    info.owner = Accounts::kMe;  // a file system without security (FAT): as every file there
    return;
  }
  info.owner = accounts.Number(owner);
  bool others = dacl == nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & rights) && !accounts.MayWriteFreely(sid)) others = true;
  }
  if (others) info.mode |= 0002;
  ::LocalFree(descriptor);
}

DWORD ReparseTagOf(HANDLE handle, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
  return tag.ReparseTag;
}

FileInfo InfoOfHandle(Accounts& accounts, HANDLE handle, const std::string& path) {
  FileInfo info;
  DWORD kind = ::GetFileType(handle);
  if (kind == FILE_TYPE_CHAR || kind == FILE_TYPE_PIPE) {
    info.type = FileType::kOther;
    info.format = kind == FILE_TYPE_CHAR ? kFormatCharacterDevice : kFormatFifo;
    info.mode = 0600;
    info.owner = Accounts::kMe;
    return info;
  }
  BY_HANDLE_FILE_INFORMATION st;
  if (!::GetFileInformationByHandle(handle, &st)) throw FileError("get the length of", path, ErrnoOf(::GetLastError()));
  DWORD tag = ReparseTagOf(handle, st.dwFileAttributes);
  const bool directory = st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  info.type = (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT) ? FileType::kLink
              : directory                                                          ? FileType::kDirectory
                                                                                   : FileType::kRegular;
  info.size = (static_cast<std::uint64_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow;
  info.id = FileId{st.dwVolumeSerialNumber, (static_cast<std::uint64_t>(st.nFileIndexHigh) << 32) | st.nFileIndexLow};
  info.mode = directory ? 0755 : 0644;
  if (st.dwFileAttributes & FILE_ATTRIBUTE_READONLY) info.mode &= ~0222U;
  info.links = st.nNumberOfLinks;
  info.format = directory ? 0040000 : 0100000;
  AddOwnerAndDacl(accounts, handle, directory, info);
  return info;
}

// The top of every walk: the drives' names are in it.
FileInfo TopInfo() {
  FileInfo info;
  info.type = FileType::kDirectory;
  info.mode = 0755;
  info.owner = Accounts::kTrusted;
  info.format = 0040000;
  return info;
}

std::uint32_t FileSystemOf(HANDLE handle) {
  wchar_t name[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (!::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH + 1)) {
    return kOtherFileSystem;
  }
  std::wstring_view kind = name;
  if (kind == L"NTFS") return kNtfs;
  if (kind == L"ReFS") return kRefs;
  if (kind == L"exFAT") return kExFat;
  if (kind.starts_with(L"FAT")) return kFat;
  return kOtherFileSystem;
}

// An oplock on an open file (FSCTL_REQUEST_OPLOCK), on a handle of its own
// opened for it: overlapped, as the request stays pending until the oplock
// breaks.  A read-handle oplock (a "read lease"): a program that opens the
// file for writing waits until it is acknowledged, which closing the handle
// does.  With read-write-handle (a "write lease"), any other open waits.
class Oplock {
 public:
  // A read-handle oplock is taken on a handle of its own, which lets no
  // other open write the file: a writer's open then breaks its handle part,
  // and waits until the break is acknowledged.  A read-write-handle one on
  // `file` itself (overlapped, the run's own writes through it): any other
  // open breaks it, and waits.
  LeaseState Take(HANDLE file, bool write) {
    Release();
    HANDLE on = file;
    if (!write) {
      HANDLE own = ::ReOpenFile(file, FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_FLAG_OVERLAPPED);
      if (own == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? LeaseState::kWriterOpen : LeaseState::kUnavailable;
      }
      handle_ = Fd(AsNative(own));
      on = own;
    }
    on_ = on;
    event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_;
    REQUEST_OPLOCK_INPUT_BUFFER in{};
    in.StructureVersion = REQUEST_OPLOCK_CURRENT_VERSION;
    in.StructureLength = sizeof in;
    in.RequestedOplockLevel = OPLOCK_LEVEL_CACHE_READ | OPLOCK_LEVEL_CACHE_HANDLE |
                              (write ? OPLOCK_LEVEL_CACHE_WRITE : 0);
    in.Flags = REQUEST_OPLOCK_INPUT_FLAG_REQUEST;
    out_ = REQUEST_OPLOCK_OUTPUT_BUFFER{};
    out_.StructureVersion = REQUEST_OPLOCK_CURRENT_VERSION;
    out_.StructureLength = sizeof out_;
    BOOL done = ::DeviceIoControl(on, FSCTL_REQUEST_OPLOCK, &in, sizeof in, &out_, sizeof out_, nullptr, &overlapped_);
    DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
    if (error == ERROR_IO_PENDING) {
      held_ = true;
      return LeaseState::kHeld;
    }
    Release();
    // Granted and broken at once, or refused: a conflicting open stands.
    return error == ERROR_SUCCESS || error == ERROR_OPLOCK_NOT_GRANTED ? LeaseState::kWriterOpen
                                                                       : LeaseState::kUnavailable;
  }

  bool Broken() { return held_ && HasOverlappedIoCompleted(&overlapped_); }

  void Release() {
    if (held_) {
      // Let go: the request cancelled (a broken oplock is acknowledged so).
      ::CancelIoEx(on_, &overlapped_);
      DWORD ignored = 0;
      ::GetOverlappedResult(on_, &overlapped_, &ignored, TRUE);
    }
    on_ = nullptr;
    held_ = false;
    handle_ = Fd();
    if (event_ != nullptr) ::CloseHandle(event_);
    event_ = nullptr;
  }

  ~Oplock() { Release(); }

 private:
  Fd handle_;            // a read oplock's own handle
  HANDLE on_ = nullptr;  // the handle the oplock is on
  HANDLE event_ = nullptr;
  OVERLAPPED overlapped_{};
  REQUEST_OPLOCK_OUTPUT_BUFFER out_{};
  bool held_ = false;
};

// Whether the file system grants an oplock on the open file at all: a probe
// taken and let go at once.
bool GrantsOplocks(HANDLE file) {
  Oplock probe;
  LeaseState state = probe.Take(file, false);
  return state != LeaseState::kUnavailable;
}

class Win32ReadableFile : public ReadableFile {
 public:
  Win32ReadableFile(Accounts& accounts, Fd fd, std::string path)
      : accounts_(accounts), fd_(std::move(fd)), path_(std::move(path)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    DWORD n = 0;
    DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    if (!::ReadFile(Handle(), buffer, ask, &n, nullptr)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
      throw FileError("read", path_, ErrnoOf(error));
    }
    return n;
  }
  void Seek(std::uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(Handle(), to, nullptr, FILE_BEGIN))
      throw FileError("read", path_, ErrnoOf(::GetLastError()));
  }
  std::uint64_t Length() override { return Info().size; }
  FileId Id() override { return Info().id; }
  FileInfo Info() override { return InfoOfHandle(accounts_, Handle(), path_); }
  ExtendedAttributes Attributes() override { return {}; }
  const std::string& path() const override { return path_; }
  LeaseState TakeReadLease() override { return oplock_.Take(Handle(), false); }
  bool LeaseBroken() override { return oplock_.Broken(); }
  void ReleaseLease() override { oplock_.Release(); }
  std::uint32_t FileSystemType() override {
    std::uint32_t type = FileSystemOf(Handle());
    return GrantsOplocks(Handle()) ? type : type | kNoOplock;
  }

 private:
  HANDLE Handle() const { return AsHandle(fd_.get()); }
  Accounts& accounts_;
  Fd fd_;
  std::string path_;
  Oplock oplock_;
};

class Win32WritableFile : public WritableFile {
 public:
  Win32WritableFile(Accounts& accounts, Fd fd, std::string path)
      : accounts_(accounts), fd_(std::move(fd)), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // At the file's end, wherever another program has put it.
      DWORD n = 0;
      DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
      if (DWORD error = Transfer(true, ~std::uint64_t{0}, const_cast<char*>(bytes.data() + done), ask, n)) {
        throw PartialWriteError(FileError("write", path_, ErrnoOf(error)), done);
      }
      done += n;
    }
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    DWORD n = 0;
    DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    if (DWORD error = Transfer(false, offset, buffer, ask, n)) {
      if (error == ERROR_HANDLE_EOF) return 0;
      throw FileError("read", path_, ErrnoOf(error));
    }
    return n;
  }
  void Truncate(std::uint64_t length) override {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(Handle(), FileEndOfFileInfo, &end, sizeof end)) {
      throw FileError("write", path_, ErrnoOf(::GetLastError()));
    }
  }
  // No modes, owners or extended attributes to give a file here: what a
  // new file has it takes from its directory.  A change asked for is refused
  // as a file system without them refuses it.
  void SetMode(std::uint32_t mode) override {
    if ((mode & 0777) != (Info().mode & 0777)) throw FileError("set the permissions of", path_, ENOSYS);
  }
  void SetOwner(std::uint32_t owner, std::uint32_t) override {
    if (owner != Info().owner) throw FileError("set the owner of", path_, ENOSYS);
  }
  FileInfo Info() override { return InfoOfHandle(accounts_, Handle(), path_); }
  void SetAttributes(const ExtendedAttributes& attributes) override {
    if (!attributes.empty()) throw FileError("set the extended attributes of", path_, ENOTSUP);
  }
  LeaseState TakeWriteLease() override { return oplock_.Take(Handle(), true); }
  void ReleaseLease() override { oplock_.Release(); }
  void Sync() override {
    if (!::FlushFileBuffers(Handle())) throw FileError("flush to disk", path_, ErrnoOf(::GetLastError()));
  }
  void Close() override {
    oplock_.Release();
    if (int error = fd_.Close()) throw FileError("close", path_, error);
  }
  ~Win32WritableFile() override {
    oplock_.Release();
    if (event_ != nullptr) ::CloseHandle(event_);
  }
  const std::string& path() const override { return path_; }

 private:
  HANDLE Handle() const { return AsHandle(fd_.get()); }

  // One read or write at `offset` (all ones: the end) on the overlapped
  // handle, waited for; gives 0 or the Win32 error.
  DWORD Transfer(bool write, std::uint64_t offset, char* buffer, DWORD size, DWORD& n) {
    if (event_ == nullptr) event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    at.hEvent = event_;
    BOOL done = write ? ::WriteFile(Handle(), buffer, size, nullptr, &at)
                      : ::ReadFile(Handle(), buffer, size, nullptr, &at);
    if (!done && ::GetLastError() != ERROR_IO_PENDING) return ::GetLastError();
    if (!::GetOverlappedResult(Handle(), &at, &n, TRUE)) return ::GetLastError();
    return 0;
  }

  Accounts& accounts_;
  Fd fd_;
  std::string path_;
  Oplock oplock_;
  HANDLE event_ = nullptr;
};

class Win32Lock : public FileLock {
 public:
  explicit Win32Lock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;  // closing it deletes the lock file and lets the next run have it
};

// The reparse data of a symbolic link or junction, as the documentation of
// FSCTL_GET_REPARSE_POINT lays it out.
struct ReparseData {
  ULONG tag;
  USHORT length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};

constexpr Open kLookAt{FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, FILE_OPEN, 0};
constexpr Open kDirectory{FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
                          FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT};

class Win32FileSystem : public FileSystem {
 public:
  HeldDirectory Root() override {
    return HeldDirectory(std::make_shared<const Fd>(), TopInfo(), std::string(kTopPath));
  }

  HeldDirectory OpenDirectory(const Place& place) override {
    std::string path = PathIn(place.directory.path(), place.name);
    if (!place.directory.held()) return HeldDirectory::Missing(path, place.directory.error());
    if (place.directory.handle() == kNoHandle && (place.name == "." || place.name == "..")) return Root();
    if (place.name == ".." && DirectoryOf(place.directory.path()) == kTopPath) return Root();
    Fd fd;
    if (int error = OpenIn(place.directory, place.name, kDirectory, fd)) return HeldDirectory::Missing(path, error);
    return Held(std::move(fd), path);
  }

  std::optional<FileInfo> Stat(const Place& place) override { return StatAt(place, 0); }
  std::optional<FileInfo> LinkStat(const Place& place) override { return StatAt(place, FILE_OPEN_REPARSE_POINT); }

  std::string ReadLink(const Place& place) override {
    Fd fd = OpenOrThrow(place, Open{FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT},
                        "follow the link");
    std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD n = 0;
    if (!::DeviceIoControl(AsHandle(fd.get()), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &n, nullptr) ||
        n < sizeof(ReparseData)) {
      throw FileError("follow the link", place.path, ErrnoOf(::GetLastError()));
    }
    ReparseData data;
    std::memcpy(&data, buffer.data(), sizeof data);
    // A symbolic link has a flags word more before its names.
    std::size_t names = sizeof data + (data.tag == IO_REPARSE_TAG_SYMLINK ? 4 : 0);
    if (names + data.substitute_offset + data.substitute_length > n) {
      throw FileError("follow the link", place.path, "its reparse data cannot be read");
    }
    std::wstring target(data.substitute_length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer.data() + names + data.substitute_offset, data.substitute_length);
    if (target.starts_with(L"\\??\\")) target.erase(0, 4);
    return Narrow(target);
  }

  std::unique_ptr<ReadableFile> OpenForReading(const Place& place) override {
    // Others may go on writing and renaming it; never through a link.
    Fd fd = OpenOrThrow(place,
                        Open{GENERIC_READ, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT},
                        "open");
    return std::make_unique<Win32ReadableFile>(accounts_, std::move(fd), place.path);
  }

  std::unique_ptr<WritableFile> CreateNew(const Place& place, std::uint32_t) override {
    // A name that exists, a reparse point planted there included, is never
    // opened: the create fails instead.
    Fd fd = OpenOrThrow(place,
                        Open{GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, true},
                        "create");
    if (ReparseTagOf(AsHandle(fd.get()), FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      throw FileError("create", place.path, "a reparse point stands at its name");
    }
    return std::make_unique<Win32WritableFile>(accounts_, std::move(fd), place.path);
  }

  std::unique_ptr<WritableFile> OpenForAppend(const Place& place) override {
    Fd fd = OpenOrThrow(place,
                        Open{FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
                             FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, true},
                        "open for writing");
    return std::make_unique<Win32WritableFile>(accounts_, std::move(fd), place.path);
  }

  std::unique_ptr<WritableFile> OpenDevice(const Place& place) override { return OpenForAppend(place); }

  void Remove(const Place& place) override {
    Fd fd = OpenOrThrow(place, Open{DELETE, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, "delete");
    FILE_DISPOSITION_INFO gone{TRUE};
    if (!::SetFileInformationByHandle(AsHandle(fd.get()), FileDispositionInfo, &gone, sizeof gone)) {
      throw FileError("delete", place.path, ErrnoOf(::GetLastError()));
    }
  }

  void Rename(const Place& from, const Place& to) override {
    std::string operation = "rename " + from.path + " to";
    if (!to.directory.held()) throw FileError(operation, to.path, to.directory.error());
    {
      Fd fd = OpenOrThrow(from, Open{DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT},
                          operation.c_str());
      std::wstring name = Wide(to.name);
      std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
      auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
      rename->RootDirectory = AsHandle(to.directory.handle());
      rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
      std::memcpy(rename->FileName, name.data(), name.size() * sizeof(wchar_t));
      // POSIX semantics first (Windows 10 1709 on): an old file that is open,
      // its handles sharing deletion (velmox's own), is replaced all the same.
      // Then the classic rename, which takes only a file no handle holds.
      const DWORD posix = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
      std::memcpy(buffer.data(), &posix, sizeof posix);
      HANDLE handle = AsHandle(fd.get());
      const DWORD size = static_cast<DWORD>(buffer.size());
      if (::SetFileInformationByHandle(handle, kFileRenameInfoEx, rename, size)) return;
      const DWORD replace = 1;  // ReplaceIfExists, the first byte of the same word
      std::memcpy(buffer.data(), &replace, sizeof replace);
      if (::SetFileInformationByHandle(handle, FileRenameInfo, rename, size)) return;
    }
    // Refused: by the whole paths, written through.
    std::wstring source = LongPath(from), target = LongPath(to);
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_SHARING_VIOLATION) {
        throw FileError(operation, to.path, "another program holds it open, and Windows cannot replace it then");
      }
      throw FileError(operation, to.path, ErrnoOf(error));
    }
  }

  // A rename is durable once written through; Windows has no flush of a
  // directory's entries.
  void SyncDirectory(const HeldDirectory&) override {}

  HeldDirectory CurrentDirectory() override {
    if (!current_) {
      std::wstring here(32768, L'\0');
      DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(here.size()), here.data());
      if (n == 0 || n >= here.size()) {
        current_ = HeldDirectory::Missing(".", ErrnoOf(::GetLastError()));
      } else {
        here.resize(n);
        std::string path = Narrow(here);
        if (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
        HeldDirectory top = Root();
        std::size_t drive = DriveRootLength(path);
        if (drive == 0) {
          current_ = HeldDirectory::Missing(path, ENOTSUP);  // a network path: \\server\share
        } else {
          // Held by its whole path first, then named: the walker confirms it.
          Fd fd;
          UNICODE_STRING unused{};
          (void)unused;
          std::wstring nt = NtPathOf(path.size() == 2 ? path + "\\" : path);
          if (int error = OpenNt(nt, fd)) {
            current_ = HeldDirectory::Missing(path, error);
          } else {
            current_ = Held(std::move(fd), path.size() == 2 ? path + "\\" : path);
          }
        }
      }
    }
    return *current_;
  }

  std::unique_ptr<FileLock> TryLock(const HeldDirectory& directory) override {
    // The lock file, opened with no sharing: no other run can open it (nor
    // delete it) while this one holds it, and it goes when the handle is
    // closed, however the process ends.
    Place lock{directory, Narrow(kLockName), PathIn(directory.path(), Narrow(kLockName))};
    Fd fd;
    int error = OpenIn(directory, lock.name,
                       Open{GENERIC_READ | GENERIC_WRITE | DELETE, 0, FILE_OPEN_IF,
                            FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_DELETE_ON_CLOSE},
                       fd);
    if (error == EBUSY) return nullptr;
    if (error != 0) throw FileError("lock", directory.path(), error);
    return std::make_unique<Win32Lock>(std::move(fd));
  }

  bool IsLocked(const HeldDirectory& directory) override {
    Fd fd;
    // An open for its data, as a run's: one for its attributes alone meets
    // no sharing rule.
    return OpenIn(directory, Narrow(kLockName), Open{FILE_READ_DATA, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE},
                  fd) == EBUSY;
  }

  std::uint32_t RunningAccount() override { return Accounts::kMe; }
  std::string AccountName(std::uint32_t account) override { return accounts_.Name(account); }
  std::string GroupName(std::uint32_t) override { return "Users"; }

  WriterSearch FindOpenWriter(const FileId&) override {
    return WriterSearch{std::nullopt, "Windows does not tell which program holds a file open"};
  }

  bool MayWriteIn(const HeldDirectory& directory) override {
    if (!directory.held() || directory.handle() == kNoHandle) return false;
    // Whether the directory's security lets this process add a file.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(AsHandle(directory.handle()), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
      return true;  // no security here (FAT): the create tells
    }
    HANDLE token = nullptr, impersonation = nullptr;
    BOOL may = TRUE;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &token) &&
        ::DuplicateToken(token, SecurityImpersonation, &impersonation)) {
      GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
      PRIVILEGE_SET privileges;
      DWORD privileges_size = sizeof privileges, granted = 0;
      DWORD want = FILE_ADD_FILE;
      ::MapGenericMask(&want, &mapping);
      if (!::AccessCheck(descriptor, impersonation, want, &mapping, &privileges, &privileges_size, &granted, &may)) {
        may = TRUE;
      }
    }
    if (impersonation) ::CloseHandle(impersonation);
    if (token) ::CloseHandle(token);
    ::LocalFree(descriptor);
    return may != FALSE;
  }

  bool MayGiveOwnerOf(const FileInfo& file) override { return file.owner == Accounts::kMe; }
  std::uint32_t GroupForFileOf(std::uint32_t, std::uint32_t group) override { return group; }
  // The file systems of Windows fold letter case themselves.
  std::optional<std::string> OtherCaseName(const Place&) override { return std::nullopt; }

  std::optional<FileInfo> ModesFixed(const Place& file) override {
    // No modes or owners to set: a new file beside shows what its
    // directory gives, as the file itself does.
    std::optional<FileInfo> info = Stat(file);
    if (!info || info->type != FileType::kRegular) return std::nullopt;
    return info;
  }

 private:
  HeldDirectory Held(Fd fd, std::string path) {
    try {
      FileInfo info = InfoOfHandle(accounts_, AsHandle(fd.get()), path);
      return HeldDirectory(std::make_shared<const Fd>(std::move(fd)), info, std::move(path));
    } catch (const FileError& e) {
      return HeldDirectory::Missing(std::move(path), e.error());
    }
  }

  static int OpenNt(std::wstring& nt, Fd& out) {
    UNICODE_STRING object{static_cast<USHORT>(nt.size() * sizeof(wchar_t)),
                          static_cast<USHORT>(nt.size() * sizeof(wchar_t)), nt.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK status_block{};
    HANDLE handle = nullptr;
    NTSTATUS status = NtCreate()(&handle, kDirectory.access | SYNCHRONIZE, &attributes, &status_block, nullptr, 0,
                                 kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE | kSync, nullptr, 0);
    if (status < 0) return ErrnoOfStatus(status);
    out = Fd(AsNative(handle));
    return 0;
  }

  // The place's whole path as Windows takes a long one: "\\?\C:\BBS\NAME".
  static std::wstring LongPath(const Place& place) {
    return L"\\\\?\\" + Wide(PathIn(place.directory.path(), place.name));
  }

  std::optional<FileInfo> StatAt(const Place& place, ULONG options) {
    if (!place.directory.held()) return std::nullopt;
    if (place.directory.handle() == kNoHandle && place.name == ".") return TopInfo();
    if (place.name == ".." &&
        (place.directory.handle() == kNoHandle || DirectoryOf(place.directory.path()) == kTopPath)) {
      return TopInfo();
    }
    Fd fd;
    if (OpenIn(place.directory, place.name, Open{kLookAt.access, kShareAll, FILE_OPEN, options}, fd) != 0) {
      return std::nullopt;
    }
    try {
      return InfoOfHandle(accounts_, AsHandle(fd.get()), place.path);
    } catch (const FileError&) {
      return std::nullopt;
    }
  }

  Accounts accounts_;
  std::optional<HeldDirectory> current_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeRealFileSystem() { return std::make_unique<Win32FileSystem>(); }

std::optional<std::string> WhyLeasesMissWriters(std::uint32_t type) {
  if ((type & 0xFF000000) != kWindowsMark) return WhyLinuxLeasesMissWriters(type);
  const std::uint32_t kind = type & ~kNoOplock;
  const char* name = kind == kNtfs    ? "NTFS"
                     : kind == kRefs  ? "ReFS"
                     : kind == kFat   ? "FAT"
                     : kind == kExFat ? "exFAT"
                                      : "this";
  if ((kind == kNtfs || kind == kRefs) && !(type & kNoOplock)) return std::nullopt;
  return std::string(name) + " file system: it grants no oplock";
}

std::string OwnerOnlyWriteFix(const std::string& path, bool directory) {
  // cmd's quoting; inheritance cut, then full control for the three alone,
  // a directory's passed on to what it holds.
  const std::string inherit = directory ? "(OI)(CI)" : "";
  return "icacls \"" + path + "\" /inheritance:r /grant:r \"%USERNAME%:" + inherit + "F\" \"SYSTEM:" + inherit +
         "F\" \"Administrators:" + inherit + "F\"";
}

bool RefusedForWantOfModes(int error) { return error == ENOSYS || error == ENOTSUP || error == EPERM; }

}  // namespace velmox
