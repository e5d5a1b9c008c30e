#include "support/log_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <thread>

namespace velmox::test {

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Pause(std::chrono::microseconds interval) {
  struct timespec wait {
    static_cast<time_t>(interval.count() / 1000000), static_cast<long>(interval.count() % 1000000 * 1000)
  };
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace

LogWriter::LogWriter(const std::filesystem::path& log, Options options) {
  void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  shared_ = new (memory) Shared;
  pid_ = ::fork();
  if (pid_ != 0) return;
  ::prctl(PR_SET_NAME, options.name.c_str(), 0, 0, 0);
  if (options.in_child) options.in_child();
  int held = -1;
  if (!options.reopen) held = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  bool ok = options.reopen || held >= 0;
  for (int n = options.first; ok && !shared_->stop.load(); ++n) {
    const auto opening = std::chrono::steady_clock::now();
    int fd = options.reopen ? ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : held;
    const long long took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - opening).count();
    if (took > shared_->longest_open.load()) shared_->longest_open = took;
    const std::string line = options.line(n);
    const std::size_t half = options.in_two_writes ? line.size() / 2 : line.size();
    ok = fd >= 0 && WriteAll(fd, line.substr(0, half)) && WriteAll(fd, line.substr(half));
    if (options.reopen && fd >= 0) ::close(fd);
    if (ok) ++shared_->written;
    Pause(options.interval);
  }
  if (!ok) shared_->failed = true;
  ::_exit(ok ? 0 : 1);
}

LogWriter::~LogWriter() {
  Stop();
  ::munmap(shared_, sizeof(Shared));
}

bool LogWriter::WaitFor(int count) const {
  // Bounded, so that a child that died unseen cannot hang the test.
  for (int i = 0; i < 150000 && shared_->written.load() < count; ++i) {
    if (shared_->failed.load()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return shared_->written.load() >= count;
}

int LogWriter::Stop() {
  if (pid_ <= 0) return result_;
  shared_->stop = true;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  result_ = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? shared_->written.load() : -1;
  return result_;
}

}  // namespace velmox::test
