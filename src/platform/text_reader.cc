#include "platform/text_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/vector_unit.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmox {

namespace {

// The next CR in [start, limit) that ends a line, or limit: a CR right after
// an LF in that range is text.
std::size_t FindLineEnd(const char* data, std::size_t start, std::size_t limit) {
  std::size_t from = start;
  while (from < limit) {
    const void* hit = std::memchr(data + from, '\r', limit - from);
    if (hit == nullptr) return limit;
    std::size_t cr = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (cr == start || data[cr - 1] != '\n') return cr;
    from = cr + 1;
  }
  return limit;
}

// The first byte at or after `from` and before `limit` that is not a NUL, or
// `limit`.
std::size_t SkipNuls(const char* data, std::size_t from, std::size_t limit) {
  // A stretch a crash left: 32 bytes at a time, then 8, then one.
  while (from + 32 <= limit) {
    std::uint64_t words[4];
    std::memcpy(words, data + from, 32);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
    from += 32;
  }
  while (from + 8 <= limit) {
    std::uint64_t word;
    std::memcpy(&word, data + from, 8);
    if (word != 0) break;
    from += 8;
  }
  while (from < limit && data[from] == '\0') ++from;
  return from;
}

// Room after the block, so that its last 64 bytes can be read whole, and a
// line's first 68 characters and the 4 bytes after them.
constexpr std::size_t kSlack = 128;
constexpr std::size_t kPage = 4096;
// However short a line and whatever the reader keeps, this much of it (and
// kReadablePast more) may be read.
constexpr std::size_t kAlwaysReadable = 68;

// Each MarkLineEnds lists, in order, every CR of the 64-byte words at
// `bytes` (one right after an LF is text unless it starts a line, which the
// reader tells when it takes the line: it is rare), and tells whether the
// bytes may hold a NUL or a 0x1A, which are then looked for.  It gives the
// number of CRs listed.

// Lists the set bits of `mask` at `out` as positions from `base`: two slots
// are written whatever the word holds (most words hold one or two line ends),
// and only a word with more takes a loop.
inline std::size_t ListBits(std::uint64_t mask, std::uint32_t base, std::uint32_t* out) {
  std::uint64_t rest = mask & (mask - 1);
  out[0] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
  out[1] = base + static_cast<std::uint32_t>(std::countr_zero(rest));
  std::size_t n = (mask != 0) + (rest != 0);
  for (rest &= rest - 1; rest != 0; rest &= rest - 1) out[n++] = base + static_cast<std::uint32_t>(std::countr_zero(rest));
  return n;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2,bmi,bmi2,popcnt,lzcnt")]] std::uint64_t Bits(__m256i low, __m256i high, __m256i byte) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, byte))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, byte))))
             << 32;
}

[[gnu::target("avx2,bmi,bmi2,popcnt,lzcnt")]] std::size_t MarkLineEndsAvx2(const char* bytes, std::size_t words,
                                                                          std::uint32_t* ends, bool& special_seen) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i ctrl_z = _mm256_set1_epi8(0x1A);
  // The least of min(byte, byte ^ 0x1A) over the block: 0 when it holds a NUL
  // or a 0x1A.
  __m256i least = _mm256_set1_epi8(-1);
  std::size_t n = 0;
  for (std::size_t w = 0; w < words; ++w) {
    __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w));
    __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w + 32));
    least = _mm256_min_epu8(least, _mm256_min_epu8(low, _mm256_xor_si256(low, ctrl_z)));
    least = _mm256_min_epu8(least, _mm256_min_epu8(high, _mm256_xor_si256(high, ctrl_z)));
    n += ListBits(Bits(low, high, cr), static_cast<std::uint32_t>(64 * w), ends + n);
  }
  __m256i zero = _mm256_cmpeq_epi8(least, _mm256_setzero_si256());
  special_seen = !_mm256_testz_si256(zero, zero);
  return n;
}
#endif

// Any machine: byte by byte into the masks, without assuming a vector unit.
std::size_t MarkLineEndsPortable(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen) {
  std::size_t n = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t crs = 0;
    for (int i = 0; i < 64; ++i) crs |= static_cast<std::uint64_t>(bytes[64 * w + i] == '\r') << i;
    n += ListBits(crs, static_cast<std::uint32_t>(64 * w), ends + n);
  }
  special_seen = true;  // looked for by the caller
  return n;
}

// The vector unit when the machine has one and it may be used.
std::size_t MarkLineEnds(const char* bytes, std::size_t words, std::uint32_t* ends, bool& special_seen) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (Avx2Usable()) return MarkLineEndsAvx2(bytes, words, ends, special_seen);
#endif
  return MarkLineEndsPortable(bytes, words, ends, special_seen);
}

}  // namespace

void TextReader::FreeBlock::operator()(char* block) const { std::free(block); }

TextReader::TextReader(ReadableFile& file, std::size_t keep, std::size_t block_size)
    : file_(file), keep_(keep), block_size_(std::max<std::size_t>(block_size, 1)) {
  // The block, its slack and the rest of its last page, starting on a page.
  std::size_t bytes = (block_size_ + kSlack + kPage - 1) / kPage * kPage;
  buffer_.reset(static_cast<char*>(std::aligned_alloc(kPage, bytes)));
  if (!buffer_) throw std::bad_alloc();
  std::memset(buffer_.get(), 0, bytes);
  // Every byte of a block may end a line; two slots more for a word's
  // unconditional writes, two for the entries after the last.
  ends_.reset(new std::uint32_t[block_size_ + kSlack + 4]);
  ends_[0] = ends_[1] = 0;  // nothing read yet: no line to take
  if (keep_ != kWholeLine) line_.reserve(keep_ + TextLine::kReadablePast);
}

bool TextReader::Fill() {
  if (at_end_) return false;
  std::size_t n = file_.Read(buffer_.get(), block_size_);
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  block_offset_ = bytes_read_;
  bytes_read_ += n;
  begin_ = 0;
  limit_ = n;
  // The last word's bytes past the end are spaces, so that they hold neither
  // a line end nor a NUL; the entries after the last are beyond any block,
  // so that a search for the next line end always stops, at or beyond
  // limit_.
  std::memset(buffer_.get() + n, ' ', kSlack);
  std::size_t words = (n + 63) / 64;
  // A block without a CR (a log with LF line ends is one long line) ends no
  // line: nothing to mark, and NULs and 0x1A are looked for directly.
  bool special = true;
  std::size_t count = 0;
  if (std::memchr(buffer_.get(), '\r', n) != nullptr) count = MarkLineEnds(buffer_.get(), words, ends_.get(), special);
  ends_[count] = ends_[count + 1] = std::numeric_limits<std::uint32_t>::max();
  next_end_ = 0;
  if (special) {
    if (const void* z = std::memchr(buffer_.get(), 0x1A, n)) {
      limit_ = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.get());
      at_end_ = true;
      ctrl_z_ = true;
    }
  }
  if (skip_lf_ && limit_ > 0 && buffer_[0] == '\n') begin_ = 1;
  skip_lf_ = false;
  if (special) {
    FindNextNul();
  } else {
    nul_ = limit_;
  }
  return true;
}

void TextReader::FindNextNul() {
  const void* hit = std::memchr(buffer_.get() + begin_, 0, limit_ - begin_);
  nul_ = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.get()) : limit_;
}

void TextReader::EndLineAfterCr(std::size_t cr) {
  begin_ = cr + 1;
  if (begin_ < limit_) {
    if (buffer_[begin_] == '\n') ++begin_;
  } else if (!at_end_) {
    skip_lf_ = true;
  }
}

bool TextReader::EnsureData() {
  while (begin_ == limit_) {
    if (!Fill()) return false;
  }
  return true;
}

// Any other line: one with NULs or a text CR, or one that runs past the
// block, is gathered into line_.
bool TextReader::NextSlow(TextLine& line) {
  if (!EnsureData()) return false;
  line.start = block_offset_ + begin_;
  line_.clear();
  std::uint64_t length = 0;
  bool after_text_lf = false;  // the previous byte of this line was an LF
  auto take = [&](std::size_t from, std::size_t to) {
    if (from == to) return;
    length += to - from;
    if (line_.size() < keep_) line_.append(buffer_.get() + from, std::min(to - from, keep_ - line_.size()));
    after_text_lf = buffer_[to - 1] == '\n';
  };
  // The line end found in this block, kept while the NULs before it are
  // passed, so that a stretch of NULs costs time in proportion to its length.
  std::size_t cr = 0;
  bool cr_known = false;
  for (;;) {
    if (begin_ == limit_) {
      if (!Fill()) break;  // the last line needs no line end
      cr_known = false;
    }
    const char* data = buffer_.get();
    if (after_text_lf && data[begin_] == '\r') {
      // A CR right after a text LF at the end of the previous block.
      take(begin_, begin_ + 1);
      after_text_lf = false;
      ++begin_;
      cr_known = false;
      continue;
    }
    // Past a NUL no LF comes right before the next byte, so a line end found
    // from an earlier byte of the line is still the line end.
    if (!cr_known || cr < begin_) cr = FindLineEnd(data, begin_, limit_);
    cr_known = true;
    std::size_t stop = std::min(cr, nul_);
    take(begin_, stop);
    if (stop == limit_) {
      begin_ = limit_;
      continue;
    }
    if (stop == nul_) {
      after_text_lf = false;  // a NUL parts an LF from a following CR
      begin_ = SkipNuls(data, stop, std::min(cr, limit_));
      FindNextNul();
      continue;
    }
    EndLineAfterCr(cr);
    SetGatheredText(line);
    line.length = length;
    return true;
  }
  SetGatheredText(line);
  line.length = length;
  return true;
}

void TextReader::SetGatheredText(TextLine& line) {
  std::size_t size = line_.size();
  std::size_t kept = keep_ == kWholeLine ? 0 : keep_;
  line_.resize(std::max({size, kept, kAlwaysReadable}) + TextLine::kReadablePast, ' ');
  line.text = std::string_view(line_.data(), size);
}

}  // namespace velmox
