// The 16-byte vector way, in a file of its own: on 32-bit ARM it alone is
// compiled for NEON, which not every such machine has (it runs only where
// the vector unit says NEON is there).
#include "platform/byte_vectors.h"
#include "platform/line_end_marks.h"

namespace velmox {

std::size_t MarkLineEndsBy16(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen) {
#ifndef VELMOX_HAS_BYTES16
  // A machine without the vectors; the vector unit never picks this way.
  return MarkLineEndsByWords(bytes, words, ends, special_seen);
#else
  const Bytes16 cr = Splat16('\r'), ctrl_z = Splat16(0x1A), nul = Bytes16{};
  // Where the block holds a NUL or a 0x1A, gathered.
  Bytes16 special = Bytes16{};
  std::size_t n = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const char* word = bytes + 64 * w;
    Bytes16 v[4] = {Load16(word), Load16(word + 16), Load16(word + 32), Load16(word + 48)};
    for (const Bytes16& b : v) special |= Equal16(b, nul) | Equal16(b, ctrl_z);
    std::uint64_t crs = TopBits64(Equal16(v[0], cr), Equal16(v[1], cr), Equal16(v[2], cr), Equal16(v[3], cr));
    n += ListBits(crs, static_cast<std::uint32_t>(64 * w), ends + n);
  }
  special_seen = TopBits16(special) != 0;
  return n;
#endif
}

}  // namespace velmox
