#include "platform/text_reader.h"

#include <algorithm>
#include <cstring>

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
  while (from + 8 <= limit) {
    std::uint64_t word;
    std::memcpy(&word, data + from, 8);
    if (word != 0) break;
    from += 8;
  }
  while (from < limit && data[from] == '\0') ++from;
  return from;
}

// Room after the block, so that its last 64 bytes can be read whole.
constexpr std::size_t kSlack = 64;

// Each MarkCrs fills masks[w] for the 64 bytes from 64 w: a bit for every
// CR that does not directly follow an LF (one that does is text, unless it
// starts a line, which the reader looks at itself).  It tells whether the
// bytes may hold a NUL or a 0x1A, which are then looked for.

// The CRs of a word that can end a line, given the word's CR and LF bits and
// whether the word before ended on an LF.
inline std::uint64_t LineEnds(std::uint64_t crs, std::uint64_t lfs, std::uint64_t& lf_before) {
  std::uint64_t ends = crs & ~((lfs << 1) | lf_before);
  lf_before = lfs >> 63;
  return ends;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2")]] std::uint64_t Bits(__m256i low, __m256i high, __m256i byte) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, byte))) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, byte))))
             << 32;
}

[[gnu::target("avx2")]] bool MarkCrsAvx2(const char* bytes, std::size_t words, std::uint64_t* masks) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i nul = _mm256_setzero_si256();
  const __m256i ctrl_z = _mm256_set1_epi8(0x1A);
  __m256i special = _mm256_setzero_si256();
  std::uint64_t lf_before = 0;
  for (std::size_t w = 0; w < words; ++w) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * w + 32));
    special = _mm256_or_si256(special, _mm256_or_si256(_mm256_cmpeq_epi8(low, nul), _mm256_cmpeq_epi8(low, ctrl_z)));
    special = _mm256_or_si256(special, _mm256_or_si256(_mm256_cmpeq_epi8(high, nul), _mm256_cmpeq_epi8(high, ctrl_z)));
    masks[w] = LineEnds(Bits(low, high, cr), Bits(low, high, lf), lf_before);
  }
  return !_mm256_testz_si256(special, special);
}

bool MarkCrsSse2(const char* bytes, std::size_t words, std::uint64_t* masks) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t lf_before = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t crs = 0, lfs = 0;
    for (int i = 0; i < 4; ++i) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 64 * w + 16 * i));
      crs |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr))))
             << (16 * i);
      lfs |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf))))
             << (16 * i);
    }
    masks[w] = LineEnds(crs, lfs, lf_before);
  }
  return true;
}

bool MarkCrs(const char* bytes, std::size_t words, std::uint64_t* masks) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? MarkCrsAvx2(bytes, words, masks) : MarkCrsSse2(bytes, words, masks);
}
#else
bool MarkCrs(const char* bytes, std::size_t words, std::uint64_t* masks) {
  std::uint64_t lf_before = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t crs = 0, lfs = 0;
    for (int i = 0; i < 64; ++i) {
      crs |= static_cast<std::uint64_t>(bytes[64 * w + i] == '\r') << i;
      lfs |= static_cast<std::uint64_t>(bytes[64 * w + i] == '\n') << i;
    }
    masks[w] = LineEnds(crs, lfs, lf_before);
  }
  return true;
}
#endif

}  // namespace

TextReader::TextReader(ReadableFile& file, std::size_t keep, std::size_t block_size)
    : file_(file),
      keep_(keep),
      block_size_(std::max<std::size_t>(block_size, 1)),
      buffer_(new char[block_size_ + kSlack]()),
      cr_masks_(new std::uint64_t[block_size_ / 64 + 3]()) {
  cr_masks_[0] = cr_masks_[1] = ~std::uint64_t{0};  // nothing read yet: no line to take
  if (keep_ != kWholeLine) line_.reserve(keep_);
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
  // a line end nor a NUL; the two words after it are all ones, so that a
  // search for the next line end always stops, at or beyond limit_.
  std::memset(buffer_.get() + n, ' ', kSlack);
  std::size_t words = (n + 63) / 64;
  bool special = MarkCrs(buffer_.get(), words, cr_masks_.get());
  cr_masks_[words] = cr_masks_[words + 1] = ~std::uint64_t{0};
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
    line.text = line_;
    line.length = length;
    return true;
  }
  line.text = line_;
  line.length = length;
  return true;
}

}  // namespace velmox
