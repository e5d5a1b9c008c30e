// How the work tells that it is getting on, without knowing who is watching:
// one step for every INI lookup, log line and bulletin row.  The console's
// spinner is one listener; tests count the steps.
#ifndef VELMOX_PLATFORM_PROGRESS_H_
#define VELMOX_PLATFORM_PROGRESS_H_

#include <cstdint>

namespace velmox {

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Step() = 0;
  // `count` steps told at once, as that many calls of Step() would.
  virtual void Steps(std::uint64_t count) {
    for (; count > 0; --count) Step();
  }
};

// Progress that nobody watches.
class NoProgress final : public Progress {
 public:
  void Step() override {}
  void Steps(std::uint64_t) override {}
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_PROGRESS_H_
