#include "platform/fd.h"

#include <cerrno>
#include <io.h>

#include "platform/terminal.h"
#include "platform/win32/win32.h"

namespace velmox {

using win32::AsHandle;

void Fd::Reset() {
  if (valid()) ::CloseHandle(AsHandle(fd_));
  fd_ = kNoHandle;
}

int Fd::Close() {
  NativeHandle handle = std::exchange(fd_, kNoHandle);
  if (handle != kNoHandle && handle >= 0 && !::CloseHandle(AsHandle(handle))) return win32::ErrnoOf(::GetLastError());
  return 0;
}

int WriteAll(int stream, std::string_view bytes, std::size_t* written) {
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(stream));
  std::size_t done = 0;
  int error = 0;
  if (handle == INVALID_HANDLE_VALUE) error = EBADF;
  while (error == 0 && done < bytes.size()) {
    DWORD n = 0;
    DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!::WriteFile(handle, bytes.data() + done, ask, &n, nullptr)) {
      error = win32::ErrnoOf(::GetLastError());
    } else {
      done += n;
    }
  }
  if (written != nullptr) *written = done;
  return error;
}

bool IsTerminal(int stream) {
  // A console only (msvcrt's _isatty takes NUL for one): colours through
  // virtual terminal sequences, the text as UTF-8.
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(stream));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
      !::SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;
  }
  ::SetConsoleOutputCP(CP_UTF8);
  return true;
}

}  // namespace velmox
