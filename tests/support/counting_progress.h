// Progress that counts its steps, for tests that check how many there were.
#ifndef VELMOX_TESTS_SUPPORT_COUNTING_PROGRESS_H_
#define VELMOX_TESTS_SUPPORT_COUNTING_PROGRESS_H_

#include "platform/progress.h"

namespace velmox::test {

class CountingProgress final : public Progress {
 public:
  void Step() override { ++steps; }
  void Steps(std::uint64_t count) override { steps += static_cast<int>(count); }
  int steps = 0;
};

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_COUNTING_PROGRESS_H_
