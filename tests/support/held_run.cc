#include "support/held_run.h"

#include <unistd.h>

#include <sstream>

#include "driver/velmox.h"
#include "platform/console.h"
#include "platform/signals.h"

namespace velmox::test {

HeldRun::HeldRun(const std::filesystem::path& dir, const std::vector<std::string>& arguments, Step at,
                 const std::function<void()>& in_child) {
  int held[2], release[2];
  if (::pipe(held) != 0 || ::pipe(release) != 0) return;
  process_.emplace(dir, [&] {
    ::close(held[0]);
    ::close(release[1]);
    if (in_child) in_child();
    InstallSignalHandlers();
    std::unique_ptr<FileSystem> disk = MakeRealFileSystem();
    FaultyFileSystem fs(*disk);
    bool reached = false;
    fs.set_hook([&](Operation operation, const std::string& path, int) {
      if (reached || !at(operation, path)) return;
      reached = true;
      char byte = 'h';
      if (::write(held[1], &byte, 1) == 1) {
        while (::read(release[0], &byte, 1) < 0) {
        }
      }
    });
    TranscriptBackend backend(STDOUT_FILENO);
    std::ostringstream errors;
    int status;
    {
      Console console(backend);
      status = RunVelmox(arguments, fs, console, errors);
    }
    std::string told = errors.str();
    if (::write(STDERR_FILENO, told.data(), told.size()) < 0) return 125;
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
  ssize_t ignored = ::write(release_, &byte, 1);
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
  return [operation, ending](Operation op, const std::string& path) {
    return op == operation && path.size() >= ending.size() && path.ends_with(ending);
  };
}

}  // namespace velmox::test
