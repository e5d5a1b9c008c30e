// The one-character progress indicator: "/", "-", "\", "|" in turn at the
// column of the current progress row, one turn for every step of the work.
// Its phase runs on across the phases of the program.
#ifndef VELMOX_PLATFORM_SPINNER_H_
#define VELMOX_PLATFORM_SPINNER_H_

#include <cstdint>

#include "platform/console.h"
#include "platform/progress.h"

namespace velmox {

class Spinner final : public Progress {
 public:
  explicit Spinner(Console& console) : console_(console) {}
  ~Spinner() override { console_.ReleaseSpinner(state_); }
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  // The column the spinner draws at during the current phase.
  void SetColumn(std::int16_t column) { state_.SpinCol = column; }
  std::int16_t column() const { return state_.SpinCol; }
  std::int16_t phase() const { return state_.SpinPhase; }

  // "/", "-", "\\", "|", then "/" again: the phase, 0 before the first turn
  // and 1 to 4 after it, goes 1, 2, 3, 4, 1, ...
  void Step() override {
    state_.SpinPhase = static_cast<std::int16_t>((state_.SpinPhase & 3) + 1);
    console_.Spin(state_);
  }
  // The phase `count` turns on; drawn (when it is) once.
  void Steps(std::uint64_t count) override {
    if (count == 0) return;
    state_.SpinPhase = static_cast<std::int16_t>((state_.SpinPhase + (count - 1) % 4) % 4 + 1);
    console_.Spin(state_);
  }

 private:
  Console& console_;
  SpinnerState state_;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_SPINNER_H_
