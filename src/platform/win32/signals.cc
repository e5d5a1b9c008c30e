// Ctrl-C, Ctrl-Break and the console's close (or the user's logoff, the
// system's shutdown) reach the process as a call on a thread of its own
// (SetConsoleCtrlHandler).  It removes the temporary files the process is
// writing, shows the cursor again and ends the process; while the ending
// signals are held off it waits until the step that holds them is done.
#include "platform/signals.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/win32/win32.h"

namespace velmox {

namespace {

struct Temporary {
  std::wstring path;  // the file's whole path, found through its directory's handle
  std::string name;
  FileId directory;
};

// What the handler thread and the program share, behind one mutex: the
// handler may run at any moment on a thread of the system's.
struct Shared {
  std::mutex mutex;
  std::condition_variable released;
  std::vector<Temporary> temporaries;
  int held = 0;     // steps now holding the ending signals off
  int pending = 0;  // an ending signal that came meanwhile
  int cursor = -1;
};

Shared& State() {
  static Shared* shared = new Shared;  // never destroyed: the handler may outlive main
  return *shared;
}

constexpr char kShowCursor[] = "\x1b[?25h";

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;  // the console closed, a logoff, a shutdown
  }
}

// With the mutex held.
void CleanUp(Shared& shared) {
  for (const Temporary& t : shared.temporaries) ::DeleteFileW(t.path.c_str());
  shared.temporaries.clear();
  if (shared.cursor >= 0) WriteAll(shared.cursor, kShowCursor);
}

[[noreturn]] void Die(int signal_number) {
  // As Windows ends a program on Ctrl-C; 128 + the signal for the others.
  ::ExitProcess(signal_number == SIGINT ? 0xC000013AU : 128U + static_cast<UINT>(signal_number));
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  Shared& shared = State();
  std::unique_lock<std::mutex> lock(shared.mutex);
  shared.pending = SignalOf(event);
  shared.released.wait(lock, [&] { return shared.held == 0 || shared.pending == 0; });
  if (shared.pending == 0) {
    // The program took the signal and ends by it itself.
    lock.unlock();
    for (;;) ::Sleep(INFINITE);
  }
  CleanUp(shared);
  Die(shared.pending);
}

// The whole path of `name` in the held directory.
std::wstring PathOf(const Place& place) {
  HANDLE directory = win32::AsHandle(place.directory.handle());
  std::wstring path(32768, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(directory, path.data(), static_cast<DWORD>(path.size()), 0);
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  if (path.back() != L'\\') path += L'\\';
  return path + win32::Wide(place.name);
}

}  // namespace

void InstallSignalHandlers() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void RegisterTemporary(const Place& place) {
  if (!place.directory.held() || place.directory.handle() == kNoHandle) return;
  std::wstring path = PathOf(place);
  if (path.empty()) return;
  Shared& shared = State();
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.temporaries.push_back(Temporary{std::move(path), place.name, place.directory.info().id});
}

void UnregisterTemporary(const Place& place) {
  Shared& shared = State();
  std::lock_guard<std::mutex> lock(shared.mutex);
  std::erase_if(shared.temporaries,
                [&](const Temporary& t) { return t.name == place.name && t.directory == place.directory.info().id; });
}

SignalsHeldOff::SignalsHeldOff() {
  Shared& shared = State();
  std::lock_guard<std::mutex> lock(shared.mutex);
  ++shared.held;
}

SignalsHeldOff::~SignalsHeldOff() {
  Shared& shared = State();
  std::lock_guard<std::mutex> lock(shared.mutex);
  --shared.held;
  shared.released.notify_all();
}

// Windows stops no process from the terminal: nothing to hold off.
StopsHeldOff::StopsHeldOff() = default;
StopsHeldOff::~StopsHeldOff() = default;

int TakeEndingSignal() {
  Shared& shared = State();
  std::lock_guard<std::mutex> lock(shared.mutex);
  int signal_number = shared.pending;
  shared.pending = 0;
  if (signal_number != 0) shared.released.notify_all();
  return signal_number;
}

void EndAs(int signal_number) {
  Shared& shared = State();
  std::lock_guard<std::mutex> lock(shared.mutex);
  CleanUp(shared);
  Die(signal_number);
}

void ArmTimeLimit(unsigned seconds, const std::string& message, int status) {
  if (seconds == 0) return;
  // A thread of its own waits the time out; once it has passed, the
  // ending signals held off make it wait for the step, as a signal would.
  std::thread([seconds, message, status] {
    ::Sleep(static_cast<DWORD>(std::min<unsigned long long>(seconds * 1000ULL, INFINITE - 1)));
    Shared& shared = State();
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.released.wait(lock, [&] { return shared.held == 0; });
    for (const Temporary& t : shared.temporaries) ::DeleteFileW(t.path.c_str());
    shared.temporaries.clear();
    WriteAll(kStandardOutput, message);
    ::ExitProcess(static_cast<UINT>(status));
  }).detach();
}

void SetCursorToRestore(int fd) {
  Shared& shared = State();
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.cursor = fd;
}

}  // namespace velmox
