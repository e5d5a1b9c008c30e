#include "platform/line_ends.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

namespace velmox {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

}  // namespace

void LineEndSpotter::Feed(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size && !ended_; ++i) {
    switch (bytes[i]) {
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
        if (first_text_lfs_.size() < kept_) first_text_lfs_.push_back(offset_ + i);
        ++text_lfs_;
        before_ = Before::kTextLf;
        break;
      case '\x1A': ended_ = true; break;
      default: before_ = Before::kOther;  // a NUL too: it separates an LF from a CR
    }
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
    for (std::size_t i = 0; i < n; ++i) {
      while (next < order.size() && offsets[order[next]] <= at + i) {
        lfs[order[next]] = lf;
        crs[order[next]] = cr;
        ++next;
      }
      lf += block[i] == '\n';
      cr += block[i] == '\r';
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
