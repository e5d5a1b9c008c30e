#include "support/mailer.h"
#include "support/loop_bound.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmox::test {

namespace {

bool Writes(int fd, const std::string& line) { return fd >= 0 && ::write(fd, line.data(), line.size()) >= 0; }

}  // namespace

Mailer::Mailer(Kind kind, const std::string& log, const std::string& first_line, const std::string& second_line)
    : process_(
          "bbsmailer",
          [fd = log_, log, first_line] {
            *fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
            return Writes(*fd, first_line);
          },
          [fd = log_, second_line] { return Writes(*fd, second_line); }, kind) {
  ok_ = process_.Ready();
  // A leader that has exited shows as a zombie (within 10 s).
  for (int i = 0; ok_ && kind == kLeaderExited && ProcessState(pid()) != 'Z'; ++i) {
    ok_ = i < 10000;
    ::usleep(1000);
  }
}

}  // namespace velmox::test
