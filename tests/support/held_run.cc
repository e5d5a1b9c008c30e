#include "support/held_run.h"

#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <sstream>

#include "driver/velmox.h"
#include "platform/console.h"
#include "platform/signals.h"

namespace velmox::test {

HeldRun::HeldRun(const std::filesystem::path& dir, const std::vector<std::string>& arguments, Step at,
                 const std::function<void()>& in_child) {
  // Sockets rather than pipes: a byte for a run that has ended already is
  // lost without a SIGPIPE.
  int held[2], release[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, held) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, release) != 0) return;
  process_.emplace(dir, [&] {
    ::close(held[0]);
    ::close(release[1]);
    if (in_child) in_child();
    InstallSignalHandlers();
    std::unique_ptr<FileSystem> disk = MakeRealFileSystem();
    FaultyFileSystem fs(*disk);
    bool reached = false;
    fs.set_hook([&](Operation operation, const std::string& path, int number) {
      if (reached || !at(operation, path, number)) return;
      reached = true;
      char byte = 'h';
      if (::write(held[1], &byte, 1) == 1) {
        while (::read(release[0], &byte, 1) < 0) {
        }
      }
    });
    TranscriptBackend backend(STDOUT_FILENO);
    int status;
    {
      // Standard error as the program has it: a run that a signal ends
      // has said what it had to by then.
      Console console(backend);
      status = RunVelmox(arguments, fs, console, std::cerr);
    }
    std::cerr.flush();
    return status;
  });
  ::close(held[1]);
  ::close(release[0]);
  held_ = held[0];
  release_ = release[1];
}

HeldRun::~HeldRun() {
  if (process_) Wait();
  if (held_ >= 0) ::close(held_);
}

bool HeldRun::Held() {
  char byte = 0;
  ssize_t n;
  while ((n = ::read(held_, &byte, 1)) < 0) {
  }
  return n == 1;
}

void HeldRun::Release() {
  if (release_ < 0) return;
  char byte = 'r';
  ssize_t ignored = ::send(release_, &byte, 1, MSG_NOSIGNAL);
  (void)ignored;
  ::close(release_);
  release_ = -1;
}

ProcessOutcome HeldRun::Wait() {
  Release();
  ProcessOutcome outcome = process_ ? process_->Wait() : ProcessOutcome{};
  process_.reset();
  return outcome;
}

HeldRun::Step At(Operation operation, const std::string& ending) {
  return [operation, ending](Operation op, const std::string& path, int) {
    return op == operation && path.ends_with(ending);
  };
}

HeldRun::Step AtOperation(int number) {
  return [number](Operation, const std::string&, int n) { return n == number; };
}

}  // namespace velmox::test
