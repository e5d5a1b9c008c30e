// The one search the text reader makes in each block: its first NUL or
// 0x1A, a NUL standing after the block.  On each system the fastest way it
// has: glibc's strchrnul (AVX2 where the machine has it) on POSIX systems,
// 64 bytes a step in 16-byte vectors (or 64-bit words) elsewhere.
#ifndef VELMOX_PLATFORM_NUL_SEARCH_H_
#define VELMOX_PLATFORM_NUL_SEARCH_H_

#include <cstddef>

namespace velmox {

// Where the first NUL or 0x1A of `text` stands.  `text` holds a NUL, and
// 64 readable bytes follow it.
std::size_t FirstNulOrCtrlZ(const char* text);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_NUL_SEARCH_H_
