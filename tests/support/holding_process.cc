#include "support/holding_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace velmox::test {

namespace {

// One byte each way: the child's word on a step, and what the test tells it.
constexpr char kWorked = 'y', kFailed = 'n', kGoOn = 'g', kEnd = 'e';

// What the holding thread is given; one holder in a forked process.
struct Child {
  std::string name;
  std::function<bool()> setup, next;
  HoldingProcess::Holds holds;
  int test;  // its end of the socket pair
};
Child child;

// In the child: the setup and its word, then each step the test asks for,
// until it is told to end.
void* Serve(void*) {
  ::prctl(PR_SET_NAME, child.name.c_str());
  if (child.holds == HoldingProcess::kOwnDescriptorTable && ::unshare(CLONE_FILES) != 0) ::_exit(1);
  bool ok = child.setup();
  for (;;) {
    char word = ok ? kWorked : kFailed;
    if (::write(child.test, &word, 1) != 1) ::_exit(1);
    char told = kEnd;
    while (::read(child.test, &told, 1) < 0 && errno == EINTR) {
    }
    if (told != kGoOn) ::_exit(ok ? 0 : 1);
    ok = ok && (!child.next || child.next());
  }
}

}  // namespace

HoldingProcess::HoldingProcess(std::string name, std::function<bool()> setup, std::function<bool()> next, Holds holds) {
  // A socket pair, so that telling a process that has ended raises no
  // SIGPIPE in the test.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ends[0]);
    child = Child{std::move(name), std::move(setup), std::move(next), holds, ends[1]};
    if (holds == kProcess) Serve(nullptr);
    pthread_t thread;
    ::pthread_create(&thread, nullptr, Serve, nullptr);
    if (holds == kLeaderExited) ::syscall(SYS_exit, 0);  // this thread only
    for (;;) ::pause();
  }
  ::close(ends[1]);
  socket_ = ends[0];
}

HoldingProcess::~HoldingProcess() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (socket_ >= 0) ::close(socket_);
}

bool HoldingProcess::Ready() {
  if (!heard_) {
    ready_ = pid_ > 0 && Hear();
    heard_ = true;
  }
  return ready_;
}

bool HoldingProcess::Go() {
  if (!Ready()) return false;
  return Tell(kGoOn) && Hear();
}

void HoldingProcess::LetGo() {
  // One that has ended already is not told; Wait() says how it ended.
  Tell(kEnd);
}

bool HoldingProcess::Tell(char what) { return socket_ >= 0 && ::send(socket_, &what, 1, MSG_NOSIGNAL) == 1; }

int HoldingProcess::Wait() {
  if (pid_ <= 0 || ended_) return -1;
  int status = -1;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HoldingProcess::Hear() {
  char word = kFailed;
  ssize_t n;
  while ((n = ::read(socket_, &word, 1)) < 0 && errno == EINTR) {
  }
  return n == 1 && word == kWorked;
}

std::function<bool()> Opens(std::string path, int flags) {
  return [path, flags] { return ::open(path.c_str(), flags | O_CREAT, 0666) >= 0; };
}

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

}  // namespace velmox::test
