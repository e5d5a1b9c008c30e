#include "platform/text_reader.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

TextReader::TextReader(ReadableFile& file, std::size_t keep, std::size_t block_size)
    : file_(file), keep_(keep), block_size_(std::max<std::size_t>(block_size, 1)), buffer_(new char[block_size_]) {
  if (keep_ != kWholeLine) line_.reserve(keep_);
}

bool TextReader::Fill() {
  if (at_end_) return false;
  std::size_t n = file_.Read(buffer_.get(), block_size_);
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  bytes_read_ += n;
  begin_ = 0;
  limit_ = n;
  if (const void* z = std::memchr(buffer_.get(), 0x1A, n)) {
    limit_ = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.get());
    at_end_ = true;
    ctrl_z_ = true;
  }
  if (skip_lf_ && limit_ > 0 && buffer_[0] == '\n') begin_ = 1;
  skip_lf_ = false;
  FindNextNul();
  return true;
}

void TextReader::FindNextNul() {
  const void* hit = std::memchr(buffer_.get() + begin_, 0, limit_ - begin_);
  nul_ = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.get()) : limit_;
}

bool TextReader::EnsureData() {
  while (begin_ == limit_) {
    if (!Fill()) return false;
  }
  return true;
}

void TextReader::EndLineAfterCr(std::size_t cr) {
  begin_ = cr + 1;
  if (begin_ < limit_) {
    if (buffer_[begin_] == '\n') ++begin_;
  } else if (!at_end_) {
    skip_lf_ = true;
  }
}

bool TextReader::Next(TextLine& line) {
  if (!EnsureData()) return false;
  const char* data = buffer_.get();
  // The common case: the whole line is in the block and holds no NUL.
  std::size_t cr = FindLineEnd(data, begin_, limit_);
  if (cr < limit_ && cr <= nul_) {
    std::size_t length = cr - begin_;
    line.text = std::string_view(data + begin_, std::min(length, keep_));
    line.length = length;
    EndLineAfterCr(cr);
    return true;
  }
  return NextSlow(line);
}

// A line that holds NULs or runs past the block: gathered into line_.
bool TextReader::NextSlow(TextLine& line) {
  line_.clear();
  std::uint64_t length = 0;
  bool after_text_lf = false;  // the previous byte of this line was an LF
  auto take = [&](std::size_t from, std::size_t to) {
    if (from == to) return;
    length += to - from;
    if (line_.size() < keep_) line_.append(buffer_.get() + from, std::min(to - from, keep_ - line_.size()));
    after_text_lf = buffer_[to - 1] == '\n';
  };
  for (;;) {
    if (begin_ == limit_ && !Fill()) break;  // the last line needs no line end
    const char* data = buffer_.get();
    if (after_text_lf && data[begin_] == '\r') {
      // A CR right after a text LF at the end of the previous block.
      take(begin_, begin_ + 1);
      after_text_lf = false;
      ++begin_;
      continue;
    }
    std::size_t cr = FindLineEnd(data, begin_, limit_);
    std::size_t stop = std::min(cr, nul_);
    take(begin_, stop);
    if (stop == limit_) {
      begin_ = limit_;
      continue;
    }
    if (stop == nul_) {
      after_text_lf = false;  // a NUL parts an LF from a following CR
      begin_ = stop + 1;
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
