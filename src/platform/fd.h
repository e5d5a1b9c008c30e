// An open file as the system names it, with one owner: closed when its
// owner goes, moved but never copied.
#ifndef VELMOX_PLATFORM_FD_H_
#define VELMOX_PLATFORM_FD_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace velmox {

// What the system names an open file by: a descriptor on POSIX systems, a
// HANDLE (kept in an integer of its size) on Windows.
#if defined(_WIN32)
using NativeHandle = std::intptr_t;
#else
using NativeHandle = int;
#endif
// No open file (-1 on POSIX; INVALID_HANDLE_VALUE on Windows).
inline constexpr NativeHandle kNoHandle = -1;

class Fd {
 public:
  Fd() = default;
  explicit Fd(NativeHandle handle) : fd_(handle) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, kNoHandle)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, kNoHandle);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  NativeHandle get() const { return fd_; }
  bool valid() const { return fd_ != kNoHandle && fd_ >= 0; }
  // Closes it; gives 0 or the errno of a failed close.
  int Close();

 private:
  void Reset();
  NativeHandle fd_ = kNoHandle;
};

// The standard streams, as the C library numbers them on every system.
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Writes all of `bytes` to the standard stream `stream` (or, on a POSIX
// system, any descriptor), going on after short writes and interruptions;
// gives 0 or the errno of the write that failed.
int WriteAll(int stream, std::string_view bytes, std::size_t* written = nullptr);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_FD_H_
