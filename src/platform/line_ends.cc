#include "platform/line_ends.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "platform/byte_vectors.h"

namespace velmox {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// How many bytes of [from, to) are `byte`, eight at a time.
std::uint64_t CountBytes(const char* from, const char* to, char byte) {
  std::uint64_t count = 0;
  for (; to - from >= 8; from += 8) {
    // 0x80 in each byte found, those bits summed.
    count += ((BytesEqual(LoadWord<std::uint64_t>(from), byte) >> 7) * kOnes) >> 56;
  }
  for (; from < to; ++from) count += *from == byte;
  return count;
}

}  // namespace

void LineEndSpotter::Feed(const char* bytes, std::size_t size) {
  // Only CR, LF and 0x1A matter; any other byte (a NUL too: it separates an
  // LF from a CR) only ends what came before, so a stretch of them is passed
  // at once, each of the three found with memchr no more than once a place.
  const char* const end = bytes + size;
  const char* next[3] = {};  // the next CR, LF and 0x1A at or after `at`, or end
  const char kSpecial[3] = {'\r', '\n', '\x1A'};
  auto find = [&](int k, const char* from) {
    const void* found = std::memchr(from, kSpecial[k], static_cast<std::size_t>(end - from));
    next[k] = found ? static_cast<const char*>(found) : end;
  };
  for (int k = 0; k < 3; ++k) find(k, bytes);
  for (const char* at = bytes; at < end && !ended_;) {
    for (int k = 0; k < 3; ++k) {
      if (next[k] < at) find(k, at);
    }
    const char* special = std::min({next[0], next[1], next[2]});
    if (special == end) {
      before_ = Before::kOther;
      break;
    }
    if (special > at) before_ = Before::kOther;
    switch (*special) {
      case '\r':
        // A CR right after an LF of its line's text is text too.
        if (before_ == Before::kTextLf) {
          before_ = Before::kOther;
        } else {
          saw_cr_ = true;
          before_ = Before::kLineEndCr;
        }
        break;
      case '\n':
        if (before_ == Before::kLineEndCr) {
          before_ = Before::kOther;  // CR LF: one line end
          break;
        }
        if (first_text_lfs_.size() < kept_) {
          first_text_lfs_.push_back(offset_ + static_cast<std::uint64_t>(special - bytes));
        }
        ++text_lfs_;
        before_ = Before::kTextLf;
        break;
      default: ended_ = true;  // 0x1A
    }
    at = special + 1;
  }
  offset_ += size;
}

LineEndSpotter SpotLineEnds(ReadableFile& file, std::size_t kept) {
  LineEndSpotter spotter(kept);
  std::unique_ptr<char[]> block(new char[kBlock]);
  file.Seek(0);
  while (std::size_t n = file.Read(block.get(), kBlock)) spotter.Feed(block.get(), n);
  return spotter;
}

std::vector<std::uint64_t> EditorLineNumbers(ReadableFile& file, const std::vector<std::uint64_t>& offsets) {
  std::vector<std::size_t> order(offsets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
  // The LFs and the CRs before each offset; which of them count is known
  // once the whole file is read.
  std::vector<std::uint64_t> lfs(offsets.size()), crs(offsets.size());
  std::unique_ptr<char[]> block(new char[kBlock]);
  std::uint64_t at = 0, lf = 0, cr = 0;
  std::size_t next = 0;
  file.Seek(0);
  while (std::size_t n = file.Read(block.get(), kBlock)) {
    const char* data = block.get();
    std::size_t i = 0;
    for (;;) {
      // Up to the next offset in this block, or the block's end.
      std::size_t stop = n;
      if (next < order.size() && offsets[order[next]] < at + n) {
        stop = static_cast<std::size_t>(std::max(offsets[order[next]], at + i) - at);
      }
      lf += CountBytes(data + i, data + stop, '\n');
      cr += CountBytes(data + i, data + stop, '\r');
      i = stop;
      if (i == n) break;
      for (; next < order.size() && offsets[order[next]] <= at + i; ++next) {
        lfs[order[next]] = lf;
        crs[order[next]] = cr;
      }
    }
    at += n;
  }
  for (; next < order.size(); ++next) {
    lfs[order[next]] = lf;
    crs[order[next]] = cr;
  }
  std::vector<std::uint64_t> lines(offsets.size());
  for (std::size_t k = 0; k < offsets.size(); ++k) lines[k] = 1 + (lf > 0 ? lfs[k] : crs[k]);
  return lines;
}

}  // namespace velmox
