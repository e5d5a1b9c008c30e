// A file descriptor with one owner: closed when its owner goes, moved but
// never copied.
#ifndef VELMOX_PLATFORM_FD_H_
#define VELMOX_PLATFORM_FD_H_

#include <cstddef>
#include <string_view>
#include <utility>

namespace velmox {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor; gives 0 or the errno of a failed close.
  int Close();

 private:
  void Reset();
  int fd_ = -1;
};

// Writes all of `bytes`, going on after short writes and interruptions;
// gives 0 or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes, std::size_t* written = nullptr);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_FD_H_
