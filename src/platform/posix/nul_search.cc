#include "platform/nul_search.h"

#include <string.h>  // strchrnul: glibc, musl and the BSDs have it

namespace velmox {

std::size_t FirstNulOrCtrlZ(const char* text) { return static_cast<std::size_t>(::strchrnul(text, 0x1A) - text); }

}  // namespace velmox
