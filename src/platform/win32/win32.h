// What the Win32 backend's files share: texts as Windows takes them, and
// its errors as the errno values the rest of the program reads.
#ifndef VELMOX_PLATFORM_WIN32_WIN32_H_
#define VELMOX_PLATFORM_WIN32_WIN32_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/fd.h"

namespace velmox::win32 {

// Code page 437 bytes (an INI file's, a name's) as UTF-16, through that code
// page; and back, a character it lacks as '?'.
std::wstring Wide(std::string_view cp437);
std::string Narrow(std::wstring_view utf16);

// The errno value for a Win32 error code, and for an NTSTATUS.
int ErrnoOf(DWORD error);
int ErrnoOfStatus(LONG status);

inline HANDLE AsHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle AsNative(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

}  // namespace velmox::win32

#endif  // VELMOX_PLATFORM_WIN32_WIN32_H_
