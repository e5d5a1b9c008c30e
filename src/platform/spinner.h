// The one-character progress indicator: "/", "-", "\", "|" in turn at the
// column of the current progress row.  Its phase runs on across the phases of
// the program; it is turned for every INI lookup, log line and bulletin row.
#ifndef VELMOX_PLATFORM_SPINNER_H_
#define VELMOX_PLATFORM_SPINNER_H_

#include <cstdint>

#include "platform/console.h"

namespace velmox {

class Spinner {
 public:
  explicit Spinner(Console& console) : console_(console) {}

  // The column the spinner draws at during the current phase.
  void SetColumn(std::int16_t column) { SpinCol = column; }
  std::int16_t column() const { return SpinCol; }
  std::int16_t phase() const { return SpinPhase; }

  void Turn() {
    if (SpinPhase < 1 || SpinPhase > 4) SpinPhase = 0;
    ++SpinPhase;
    if (SpinPhase > 4) SpinPhase = 1;
    console_.Spin(SpinCol, kGlyphs[SpinPhase - 1]);
  }

 private:
  static constexpr char kGlyphs[] = "/-\\|";

  Console& console_;
  std::int16_t SpinCol = 1;
  std::int16_t SpinPhase = 0;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_SPINNER_H_
