// How the system writes a path: what separates its names, where a path that
// does not start at the current directory starts, and the few words of the
// program's messages that depend on it.  The one place that knows.
#ifndef VELMOX_PLATFORM_PATHS_H_
#define VELMOX_PLATFORM_PATHS_H_

#include <cstddef>
#include <string_view>

namespace velmox {

#if defined(_WIN32)

// Windows: `\` or `/` between names; a path starts at a drive ("C:\BBS"),
// and above the drives stands the top of every walk, whose path is empty
// and whose names are the drives ("C:").
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kTopPath = "";
// The length of a drive's root at the start of `path`: 3 for "C:\...", 2
// for "C:" alone; 0 for a path without a drive.
inline std::size_t DriveRootLength(std::string_view path) {
  if (path.size() < 2 || path[1] != ':' || !((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) return 0;
  return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
}
// A path from a drive, or from "/" (a disk in memory, as on a POSIX system).
inline bool IsAbsolutePath(std::string_view path) {
  return DriveRootLength(path) != 0 || (!path.empty() && IsSeparator(path[0]));
}
// Whether `path` is the top of a walk: above the drives, or "/".
inline bool IsTopPath(std::string_view path) { return path.empty() || path == "/"; }
// The separator between names below `directory`: `\` below a drive, `/`
// below "/".
inline char SeparatorBelow(std::string_view directory) {
  return DriveRootLength(directory) != 0 || directory.empty() ? kPathSeparator : '/';
}
// What a hint says of a directory where a name's letter case matters (one
// marked case-sensitive).
inline constexpr std::string_view kCaseApart = "this directory tells upper and lower case apart";
// Whether a DOS path in the INI file ("C:\BBS\MAIL.LOG") is a path here.
inline constexpr bool kDosPathsAreNative = true;

#else

inline bool IsSeparator(char c) { return c == '/'; }
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kTopPath = "/";
inline std::size_t DriveRootLength(std::string_view) { return 0; }
inline bool IsAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }
inline bool IsTopPath(std::string_view path) { return path == "/"; }
inline char SeparatorBelow(std::string_view) { return '/'; }
inline constexpr std::string_view kCaseApart = "Linux tells upper and lower case apart";
inline constexpr bool kDosPathsAreNative = false;

#endif

}  // namespace velmox

#endif  // VELMOX_PLATFORM_PATHS_H_
