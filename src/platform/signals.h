// How the process meets the signals a batch run can get.
//
// SIGPIPE and SIGXFSZ are ignored: a write to a closed pipe or past the file
// size limit then fails with EPIPE or EFBIG and is reported like any other
// failed write.  SIGINT, SIGTERM and SIGHUP remove the temporary files the
// process is writing, show the terminal's cursor again, and end the process
// as the signal would have.
#ifndef VELMOX_PLATFORM_SIGNALS_H_
#define VELMOX_PLATFORM_SIGNALS_H_

#include <string>

#include "platform/file_system.h"

namespace velmox {

void InstallSignalHandlers();

// A temporary file to remove should a signal end the process: its name in
// its held directory, removed there (unlinkat on the descriptor), never by a
// path that could lead elsewhere by then.  Every registered name is kept,
// however many; names that are not registered are never touched; a place
// without a descriptor (a disk in memory) has nothing to remove.  Register
// and unregister with the ending signals held off (SignalsHeldOff).
void RegisterTemporary(const Place& place);
void UnregisterTemporary(const Place& place);

// Holds off SIGINT, SIGTERM and SIGHUP while it lives, so that a temporary
// file is created and registered, or removed (or renamed) and unregistered,
// as one step: a signal that comes meanwhile is met once the step is done,
// and never leaves a file behind.
class SignalsHeldOff {
 public:
  SignalsHeldOff();
  ~SignalsHeldOff();
  SignalsHeldOff(const SignalsHeldOff&) = delete;
  SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

 private:
  // The signal mask before, as the system keeps it.
  alignas(8) unsigned char before_[128];
};

// Holds off the signals that stop a process from the terminal (SIGTSTP,
// SIGTTIN, SIGTTOU) while it lives: a run that holds a lease others wait on
// stops only once it has let it go.
class StopsHeldOff {
 public:
  StopsHeldOff();
  ~StopsHeldOff();
  StopsHeldOff(const StopsHeldOff&) = delete;
  StopsHeldOff& operator=(const StopsHeldOff&) = delete;

 private:
  alignas(8) unsigned char before_[128];
};

// While the ending signals are held off: takes one that came meanwhile
// (its number; 0 when none did), which is then met only by EndAs.  A step
// that must finish what it does before the process ends (the log's last
// bytes copied) asks for it between its parts.
int TakeEndingSignal();

// Ends the process as the signal `signal_number` would have ended it, after
// removing the registered temporary files and showing the cursor again.
[[noreturn]] void EndAs(int signal_number);

// A time limit for the whole run: when `seconds` have passed, the temporary
// files are removed, `message` is written on standard output and the process
// ends with `status` (a monitoring plugin's UNKNOWN).  0 seconds: none.
// SignalsHeldOff holds it off too.
void ArmTimeLimit(unsigned seconds, const std::string& message, int status);

// The terminal on which the cursor is hidden (-1: none).
void SetCursorToRestore(int fd);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_SIGNALS_H_
