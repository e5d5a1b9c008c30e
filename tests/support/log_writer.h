// Another program writing to the log while Velmox runs: a child process that
// appends one numbered line at a time, as the BBS and its mailers do.
#ifndef VELMOX_TESTS_SUPPORT_LOG_WRITER_H_
#define VELMOX_TESTS_SUPPORT_LOG_WRITER_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace velmox::test {

class LogWriter {
 public:
  struct Options {
    // The line that carries number n, line end included.
    std::function<std::string(int n)> line;
    std::chrono::microseconds interval{500};
    // Opens the log for every line and closes it again (as the BBS does);
    // otherwise holds it open from the start, O_WRONLY | O_APPEND.
    bool reopen = true;
    // The process's name as the system shows it (at most 15 bytes).
    std::string name = "logwriter";
    // Runs in the child before the log is first opened (to change account).
    std::function<void()> in_child;
    // The first number written.
    int first = 0;
    // Each line in two writes (its first half, then the rest), as a BBS
    // that writes a line's fields one by one.
    bool in_two_writes = false;
  };

  LogWriter(const std::filesystem::path& log, Options options);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  pid_t pid() const { return pid_; }
  // The lines written so far.
  int written() const { return shared_->written.load(); }
  // Waits until at least `count` lines are written; false when the child
  // ended first.
  bool WaitFor(int count) const;
  // The longest an open of the log took so far: how long the BBS waited.
  std::chrono::microseconds longest_open() const { return std::chrono::microseconds(shared_->longest_open.load()); }
  // Stops the child after the line it is writing; gives the number of lines
  // written (numbers first .. first + count - 1), or -1 when it failed.
  int Stop();

 private:
  struct Shared {
    std::atomic<int> written{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<long long> longest_open{0};  // microseconds
  };
  Shared* shared_ = nullptr;
  pid_t pid_ = -1;
  int result_ = -1;
};

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_LOG_WRITER_H_
