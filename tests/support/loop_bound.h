// Every loop of a test ends: a loop over the steps of a run (which ends once
// the run ends before the step) or one that waits for a process stops at a
// bound of rounds and of time, and the test then fails, saying what never
// came.  So a broken build fails such a test instead of running it for ever.
// The time is only a bound: no test waits on it.
#ifndef VELMOX_TESTS_SUPPORT_LOOP_BOUND_H_
#define VELMOX_TESTS_SUPPORT_LOOP_BOUND_H_

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

namespace velmox::test {

class LoopBound {
 public:
  // `what` is what ends the loop ("the run ends before operation n").
  LoopBound(std::string what, long rounds, std::chrono::seconds time = std::chrono::seconds(600))
      : what_(std::move(what)), rounds_(rounds), end_(std::chrono::steady_clock::now() + time), time_(time) {}

  // Whether one more round may run; false, with a failure of the test, once
  // the bound is reached.
  bool Another() {
    if (++round_ <= rounds_ && std::chrono::steady_clock::now() < end_) return true;
    if (!reached_) {
      ADD_FAILURE() << "the loop stopped at its bound (" << rounds_ << " rounds, " << time_.count() << " s) before "
                    << what_;
    }
    reached_ = true;
    return false;
  }

 private:
  std::string what_;
  long rounds_;
  long round_ = 0;
  std::chrono::steady_clock::time_point end_;
  std::chrono::seconds time_;
  bool reached_ = false;
};

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_LOOP_BOUND_H_
