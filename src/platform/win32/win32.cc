#include "platform/win32/win32.h"

#include <cerrno>

namespace velmox::win32 {

namespace {

constexpr UINT kCodePage437 = 437;

}  // namespace

std::wstring Wide(std::string_view cp437) {
  if (cp437.empty()) return {};
  int n = ::MultiByteToWideChar(kCodePage437, 0, cp437.data(), static_cast<int>(cp437.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(kCodePage437, 0, cp437.data(), static_cast<int>(cp437.size()), wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = ::WideCharToMultiByte(kCodePage437, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, "?",
                                nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(kCodePage437, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), n, "?", nullptr);
  return narrow;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DELETE_PENDING: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_INVALID_OWNER: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ENOTSUP;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    default: return EIO;
  }
}

int ErrnoOfStatus(LONG status) {
  switch (static_cast<unsigned long>(status)) {
    case 0xC00000BAUL: return EISDIR;   // STATUS_FILE_IS_A_DIRECTORY
    case 0xC0000103UL: return ENOTDIR;  // STATUS_NOT_A_DIRECTORY
    case 0xC0000035UL: return EEXIST;   // STATUS_OBJECT_NAME_COLLISION
    case 0xC0000056UL: return ENOENT;   // STATUS_DELETE_PENDING
    case 0xC0000034UL:                  // STATUS_OBJECT_NAME_NOT_FOUND
    case 0xC000003AUL: return ENOENT;   // STATUS_OBJECT_PATH_NOT_FOUND
    case 0xC0000043UL: return EBUSY;    // STATUS_SHARING_VIOLATION
    case 0xC0000022UL: return EACCES;   // STATUS_ACCESS_DENIED
    default: break;
  }
  using Convert = ULONG(WINAPI*)(LONG);
  static const Convert convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
  return convert ? ErrnoOf(convert(status)) : EIO;
}

}  // namespace velmox::win32
