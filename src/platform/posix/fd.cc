#include "platform/fd.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace velmox {

// Every offset and size of a file goes through off_t somewhere: a 32-bit
// build without large-file support would fail on a log past 2 GiB.
static_assert(sizeof(off_t) == 8, "files are read and written with 64-bit offsets (-D_FILE_OFFSET_BITS=64)");
static_assert(STDOUT_FILENO == kStandardOutput && STDERR_FILENO == kStandardError);

void Fd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = kNoHandle;
}

int Fd::Close() {
  int fd = std::exchange(fd_, kNoHandle);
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

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace velmox
