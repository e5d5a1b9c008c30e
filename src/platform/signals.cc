#include "platform/signals.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmox {

namespace {

// What the handler needs, in storage it can read without allocating: each
// temporary file's name and a descriptor of its own of the directory it is
// in.  A run writes at most a few temporary files at a time.
constexpr int kSlots = 4;
char g_temporaries[kSlots][NAME_MAX + 1];
int g_directories[kSlots];
volatile std::sig_atomic_t g_in_use[kSlots];
volatile std::sig_atomic_t g_cursor_fd = -1;

constexpr char kShowCursor[] = "\x1b[?25h";

// The time limit's message and exit status.
char g_limit_message[1024];
std::size_t g_limit_length = 0;
int g_limit_status = 3;

void RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_in_use[i]) ::unlinkat(g_directories[i], g_temporaries[i], 0);
  }
}

extern "C" void TimeIsUp(int) {
  RemoveTemporaries();
  ssize_t ignored = ::write(STDOUT_FILENO, g_limit_message, g_limit_length);
  (void)ignored;
  ::_exit(g_limit_status);
}

extern "C" void CleanUpAndDie(int signal_number) {
  RemoveTemporaries();
  if (g_cursor_fd >= 0) {
    ssize_t ignored = ::write(g_cursor_fd, kShowCursor, sizeof kShowCursor - 1);
    (void)ignored;
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Whether the descriptor is of the held directory.
bool SameDirectory(int fd, const HeldDirectory& directory) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == directory.info().id.device &&
         static_cast<std::uint64_t>(st.st_ino) == directory.info().id.inode;
}

}  // namespace

void InstallSignalHandlers() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = CleanUpAndDie;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

void RegisterTemporary(const Place& place) {
  if (place.name.size() > NAME_MAX || !place.directory.held() || place.directory.fd() < 0) return;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_in_use[i]) {
      int directory = ::fcntl(place.directory.fd(), F_DUPFD_CLOEXEC, 0);
      if (directory < 0) return;
      std::memcpy(g_temporaries[i], place.name.c_str(), place.name.size() + 1);
      g_directories[i] = directory;
      g_in_use[i] = 1;
      return;
    }
  }
}

void UnregisterTemporary(const Place& place) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_in_use[i] && place.name == g_temporaries[i] && SameDirectory(g_directories[i], place.directory)) {
      g_in_use[i] = 0;
      ::close(g_directories[i]);
    }
  }
}

SignalsHeldOff::SignalsHeldOff() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(&ending, signal_number);
  sigprocmask(SIG_BLOCK, &ending, &before_);
}

SignalsHeldOff::~SignalsHeldOff() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

void ArmTimeLimit(unsigned seconds, const std::string& message, int status) {
  if (seconds == 0) return;
  g_limit_length = std::min(message.size(), sizeof g_limit_message);
  std::memcpy(g_limit_message, message.data(), g_limit_length);
  g_limit_status = status;
  struct sigaction action {};
  action.sa_handler = TimeIsUp;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
  sigaction(SIGALRM, &action, nullptr);
  ::alarm(seconds);
}

void SetCursorToRestore(int fd) { g_cursor_fd = fd; }

}  // namespace velmox
