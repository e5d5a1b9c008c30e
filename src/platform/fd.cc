#include "platform/fd.h"

#include <cerrno>
#include <unistd.h>

namespace velmox {

void Fd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int Fd::Close() {
  int fd = std::exchange(fd_, -1);
  // After EINTR the descriptor is gone on Linux; the data is safe once synced.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

int WriteAll(int fd, std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written != nullptr) *written = done;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  if (written != nullptr) *written = done;
  return 0;
}

}  // namespace velmox
