#include "platform/signals.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmox {

namespace {

// What the handler needs, in storage it can read without allocating: each
// temporary file's name and a descriptor of its own of the directory it is
// in, as a list that grows only while the ending signals are held off, so
// the handler never meets it half changed.
struct Temporary {
  std::string name;
  int directory = -1;
  Temporary* next = nullptr;
};
Temporary* volatile g_temporaries = nullptr;
volatile std::sig_atomic_t g_cursor_fd = -1;

constexpr char kShowCursor[] = "\x1b[?25h";

// The time limit's message and exit status.
char g_limit_message[1024];
std::size_t g_limit_length = 0;
int g_limit_status = 3;

void RemoveTemporaries() {
  for (Temporary* t = g_temporaries; t != nullptr; t = t->next) ::unlinkat(t->directory, t->name.c_str(), 0);
}

extern "C" void TimeIsUp(int) {
  RemoveTemporaries();
  ssize_t ignored = ::write(STDOUT_FILENO, g_limit_message, g_limit_length);
  (void)ignored;
  ::_exit(g_limit_status);
}

void CleanUp() {
  RemoveTemporaries();
  if (g_cursor_fd >= 0) {
    ssize_t ignored = ::write(g_cursor_fd, kShowCursor, sizeof kShowCursor - 1);
    (void)ignored;
  }
}

extern "C" void CleanUpAndDie(int signal_number) {
  CleanUp();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

sigset_t EndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal_number);
  return ending;
}

// Whether the descriptor is of the held directory.
bool SameDirectory(int fd, const HeldDirectory& directory) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == directory.info().id.device &&
         static_cast<std::uint64_t>(st.st_ino) == directory.info().id.inode;
}

static_assert(sizeof(sigset_t) <= 128 && alignof(sigset_t) <= 8, "SignalsHeldOff keeps a sigset_t");

}  // namespace

void InstallSignalHandlers() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = CleanUpAndDie;
  action.sa_mask = EndingSignals();
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

void RegisterTemporary(const Place& place) {
  if (place.name.size() > NAME_MAX || !place.directory.held() || place.directory.handle() < 0) return;
  int directory = ::fcntl(place.directory.handle(), F_DUPFD_CLOEXEC, 0);
  if (directory < 0) return;
  g_temporaries = new Temporary{place.name, directory, g_temporaries};
}

void UnregisterTemporary(const Place& place) {
  for (Temporary* volatile* link = &g_temporaries; *link != nullptr;) {
    Temporary* t = *link;
    if (t->name == place.name && SameDirectory(t->directory, place.directory)) {
      *link = t->next;
      ::close(t->directory);
      delete t;
    } else {
      link = &t->next;
    }
  }
}

SignalsHeldOff::SignalsHeldOff() {
  sigset_t ending = EndingSignals();
  sigaddset(&ending, SIGALRM);
  sigprocmask(SIG_BLOCK, &ending, reinterpret_cast<sigset_t*>(before_));
}

SignalsHeldOff::~SignalsHeldOff() { sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_), nullptr); }

StopsHeldOff::StopsHeldOff() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&stops, signal_number);
  sigprocmask(SIG_BLOCK, &stops, reinterpret_cast<sigset_t*>(before_));
}

StopsHeldOff::~StopsHeldOff() { sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_), nullptr); }

int TakeEndingSignal() {
  sigset_t ending = EndingSignals();
  struct timespec none {};
  int signal_number = ::sigtimedwait(&ending, nullptr, &none);
  return signal_number > 0 ? signal_number : 0;
}

void EndAs(int signal_number) {
  CleanUp();
  std::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal_number);
  ::_exit(128 + signal_number);
}

void ArmTimeLimit(unsigned seconds, const std::string& message, int status) {
  if (seconds == 0) return;
  g_limit_length = std::min(message.size(), sizeof g_limit_message);
  std::memcpy(g_limit_message, message.data(), g_limit_length);
  g_limit_status = status;
  struct sigaction action {};
  action.sa_handler = TimeIsUp;
  action.sa_mask = EndingSignals();
  sigaction(SIGALRM, &action, nullptr);
  ::alarm(seconds);
}

void SetCursorToRestore(int fd) { g_cursor_fd = fd; }

}  // namespace velmox
