#include "platform/signals.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace velmox {

namespace {

// What the handler needs, in storage it can read without allocating.  A run
// writes at most a few temporary files at a time.
constexpr int kSlots = 4;
char g_temporaries[kSlots][PATH_MAX];
volatile std::sig_atomic_t g_in_use[kSlots];
volatile std::sig_atomic_t g_cursor_fd = -1;

constexpr char kShowCursor[] = "\x1b[?25h";

extern "C" void CleanUpAndDie(int signal_number) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_in_use[i]) ::unlink(g_temporaries[i]);
  }
  if (g_cursor_fd >= 0) {
    ssize_t ignored = ::write(g_cursor_fd, kShowCursor, sizeof kShowCursor - 1);
    (void)ignored;
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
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

void RegisterTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_in_use[i]) {
      std::memcpy(g_temporaries[i], path.c_str(), path.size() + 1);
      g_in_use[i] = 1;
      return;
    }
  }
}

void UnregisterTemporary(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_in_use[i] && path == g_temporaries[i]) g_in_use[i] = 0;
  }
}

void SetCursorToRestore(int fd) { g_cursor_fd = fd; }

}  // namespace velmox
