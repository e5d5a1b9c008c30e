#include "support/mailer.h"
#include "support/loop_bound.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace velmox::test {

namespace {

// What the writing thread is given; one mailer in a forked process.
struct Start {
  Mailer::Kind kind;
  std::string log, first_line, second_line;
  int ready, go;
};
Start start;

void* WriteLines(void*) {
  ::prctl(PR_SET_NAME, "bbsmailer");
  if (start.kind == Mailer::kOwnDescriptorTable && ::unshare(CLONE_FILES) != 0) ::_exit(1);
  int fd = ::open(start.log.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0 || ::write(fd, start.first_line.data(), start.first_line.size()) < 0) ::_exit(1);
  char byte = 'y';
  if (::write(start.ready, &byte, 1) != 1 || ::read(start.go, &byte, 1) != 1) ::_exit(1);
  if (::write(fd, start.second_line.data(), start.second_line.size()) < 0) ::_exit(1);
  if (::write(start.ready, &byte, 1) != 1) ::_exit(1);
  for (;;) ::pause();
}

}  // namespace

Mailer::Mailer(Kind kind, const std::string& log, const std::string& first_line, const std::string& second_line) {
  int ready[2], go[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  if (::pipe2(go, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::alarm(600);  // a mailer its test never ended ends by itself
    ::close(ready[0]);
    ::close(go[1]);
    start = Start{kind, log, first_line, second_line, ready[1], go[0]};
    if (kind == kProcess) WriteLines(nullptr);
    pthread_t thread;
    ::pthread_create(&thread, nullptr, WriteLines, nullptr);
    if (kind == kLeaderExited) ::syscall(SYS_exit, 0);  // this thread only
    for (;;) ::pause();
  }
  ::close(ready[1]);
  ::close(go[0]);
  ready_ = ready[0];
  go_ = go[1];
  ok_ = pid_ > 0 && Await();
  // A leader that has exited shows as a zombie.
  LoopBound bound("the leader has exited", 60000);
  while (ok_ && kind == kLeaderExited && ProcessState(pid_) != 'Z' && bound.Another()) ::usleep(1000);
}

Mailer::~Mailer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (ready_ >= 0) ::close(ready_);
  if (go_ >= 0) ::close(go_);
}

bool Mailer::WriteSecondLine() {
  char byte = 'y';
  return ::write(go_, &byte, 1) == 1 && Await();
}

bool Mailer::Await() {
  char byte = 'n';
  while (::read(ready_, &byte, 1) < 0 && errno == EINTR) {
  }
  return byte == 'y';
}

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

}  // namespace velmox::test
