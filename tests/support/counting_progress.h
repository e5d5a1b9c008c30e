// Progress that counts its steps, for tests that check how many there were.
#ifndef VELMOX_TESTS_SUPPORT_COUNTING_PROGRESS_H_
#define VELMOX_TESTS_SUPPORT_COUNTING_PROGRESS_H_

#include "platform/progress.h"

namespace velmox::test {

class CountingProgress final : public Progress {
 public:
  void Step() override { ++steps; }
  int steps = 0;
};

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_COUNTING_PROGRESS_H_
