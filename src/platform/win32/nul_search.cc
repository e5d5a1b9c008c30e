#include "platform/nul_search.h"

#include <bit>

#include "platform/byte_vectors.h"

namespace velmox {

std::size_t FirstNulOrCtrlZ(const char* text) {
#ifdef VELMOX_HAS_BYTES16
  if (kPlacesByVector) {
    const Bytes16 nul{}, ctrl_z = Splat16(0x1A);
    auto hits = [&](Bytes16 v) { return Equal16(v, nul) | Equal16(v, ctrl_z); };
    for (std::size_t at = 0;; at += 64) {
      Bytes16 a = hits(Load16(text + at)), b = hits(Load16(text + at + 16)), c = hits(Load16(text + at + 32)),
              d = hits(Load16(text + at + 48));
      if (TopBits16(a | b | c | d) != 0) return at + static_cast<std::size_t>(std::countr_zero(TopBits64(a, b, c, d)));
    }
  }
#endif
  for (std::size_t at = 0;; at += 8) {
    const std::uint64_t word = LoadWord<std::uint64_t>(text + at);
    if (std::uint64_t found = BytesEqual(word, '\0') | BytesEqual(word, 0x1A)) {
      return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
}

}  // namespace velmox
