#include "platform/text_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/line_end_marks.h"
#include "platform/nul_search.h"
#include "text/words.h"

namespace velmox {

namespace {

// The first byte at or after `from` and before `limit` that is not a NUL, or
// `limit`.
std::size_t SkipNuls(const char* data, std::size_t from, std::size_t limit) {
  // A stretch a crash left: 32 bytes at a time, then 8, then one.
  auto word = [data](std::size_t at) { return LoadWord<std::uint64_t>(data + at); };
  while (from + 32 <= limit && (word(from) | word(from + 8) | word(from + 16) | word(from + 24)) == 0) from += 32;
  while (from + 8 <= limit && word(from) == 0) from += 8;
  while (from < limit && data[from] == '\0') ++from;
  return from;
}

constexpr std::size_t kPage = 4096;
// The marking reads the block in 64-byte words, the last of them whole.
constexpr std::size_t kWord = 64;

}  // namespace

TextReader::TextReader(ReadableFile& file, const TextReaderOptions& options)
    : file_(file),
      columns_(options.columns),
      readable_(options.readable),
      block_size_(std::max<std::size_t>(options.block_size, 1)),
      // Spaces after the block: its last word is read whole, and a line that
      // starts at its end has `readable` bytes.
      slack_((std::max(options.readable, kWord) + kWord - 1) / kWord * kWord),
      tail_size_(options.tail) {
  // A page for the byte before the block, then the block, its slack and the
  // rest of its last page, the block starting on a page.
  std::size_t bytes = kPage + (block_size_ + slack_ + kPage - 1) / kPage * kPage;
  memory_ = AlignedBlock(bytes, kPage);
  std::memset(memory_.get(), 0, bytes);
  data_ = memory_.get() + kPage;
  // Every byte of a block may end a line; two slots more for a word's
  // unconditional writes, two for the entries after the last.
  ends_.reset(new std::uint32_t[block_size_ + slack_ + 4]);
  ends_[0] = ends_[1] = 0;  // nothing read yet: no line to take
  if (columns_ != kWholeLine) line_.reserve(std::max(columns_, readable_));
}

// Before a read overwrites the block: what the tail may need of it is saved.
// A block at least as long as the tail and the slack after the next one
// stays in the buffer where the next read does not reach, so that nothing is
// copied; a shorter one is copied.
void TextReader::KeepTailBeforeRead() {
  if (tail_size_ == 0) return;
  if (block_bytes_ >= tail_size_ + slack_) {
    earlier_in_buffer_ = true;
    earlier_end_ = block_bytes_;
    earlier_.clear();
    return;
  }
  if (earlier_in_buffer_) {
    // Of the block before this one, the bytes the next read cannot reach.
    std::size_t need = std::min(tail_size_ - std::min(tail_size_, block_bytes_), earlier_end_);
    earlier_.assign(data_ + earlier_end_ - need, need);
    earlier_in_buffer_ = false;
  }
  earlier_.append(data_, block_bytes_);
  if (earlier_.size() > 2 * tail_size_) earlier_.erase(0, earlier_.size() - tail_size_);
}

// The text has ended: the tail is the last bytes of the earlier ones and the
// block.
void TextReader::SetTail() {
  if (text_ended_) return;
  text_ended_ = true;
  if (tail_size_ == 0) return;
  if (block_bytes_ >= tail_size_) {
    tail_ = std::string_view(data_ + block_bytes_ - tail_size_, tail_size_);
    return;
  }
  std::size_t need = tail_size_ - block_bytes_;
  if (earlier_in_buffer_) {
    need = std::min(need, earlier_end_);
    tail_store_.assign(data_ + earlier_end_ - need, need);
  } else {
    need = std::min(need, earlier_.size());
    tail_store_.assign(earlier_, earlier_.size() - need, need);
  }
  tail_store_.append(data_, block_bytes_);
  tail_ = tail_store_;
}

bool TextReader::Fill() {
  if (at_end_) {
    SetTail();
    return false;
  }
  KeepTailBeforeRead();
  if (block_bytes_ > 0) data_[-1] = data_[block_bytes_ - 1];
  std::size_t n = file_.Read(data_, block_size_);
  if (n == 0) {
    at_end_ = true;
    block_bytes_ = 0;  // the last block's bytes count as earlier ones now
    SetTail();
    return false;
  }
  block_bytes_ = n;
  block_offset_ = bytes_read_;
  bytes_read_ += n;
  begin_ = 0;
  limit_ = n;
  // The bytes past the end are spaces, so that they hold neither a line end
  // nor a NUL; the entries after the last are beyond any block, so that a
  // search for the next line end always stops, at or beyond limit_.
  std::memset(data_ + n, ' ', slack_);
  std::size_t words = (n + kWord - 1) / kWord;
  // A block without a CR (a log with LF line ends is one long line) ends no
  // line: nothing to mark, and NULs and 0x1A are looked for directly.
  bool special = true;
  std::size_t count = 0;
  if (std::memchr(data_, '\r', n) != nullptr) count = MarkLineEnds(data_, words, ends_.get(), special);
  ends_[count] = ends_[count + 1] = std::numeric_limits<std::uint32_t>::max();
  next_end_ = 0;
  // The first NUL or 0x1A, in one search: a NUL put after the block stops it
  // there.
  std::size_t first = n;
  if (special) {
    data_[n] = '\0';
    first = FirstNulOrCtrlZ(data_);
    data_[n] = ' ';
    // Past a NUL, a 0x1A may still come.
    std::size_t z = first;
    if (first < n && data_[first] == '\0') {
      const void* found = std::memchr(data_ + first, 0x1A, n - first);
      z = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data_) : n;
    }
    if (z < n) {
      limit_ = z;
      at_end_ = true;
      ctrl_z_ = true;
    }
  }
  if (skip_lf_ && limit_ > 0 && data_[0] == '\n') begin_ = 1;
  skip_lf_ = false;
  // Where the text starts one byte in, an LF stands before it: the first NUL
  // is still `first`, or none comes before the limit.
  nul_ = first < limit_ ? first : limit_;
  return true;
}

void TextReader::FindNextNul() {
  const void* hit = std::memchr(data_ + begin_, 0, limit_ - begin_);
  nul_ = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data_) : limit_;
}

// The first CR at or after `from` that ends the line begun at `line_begin`,
// or limit_.
std::size_t TextReader::FindLineEnd(std::size_t line_begin, std::size_t from) const {
  while (from < limit_) {
    const void* hit = std::memchr(data_ + from, '\r', limit_ - from);
    if (hit == nullptr) return limit_;
    std::size_t cr = static_cast<std::size_t>(static_cast<const char*>(hit) - data_);
    if (!CrIsText(data_, cr, line_begin)) return cr;
    from = cr + 1;
  }
  return limit_;
}

void TextReader::EndLineAfterCr(std::size_t cr) {
  begin_ = cr + 1;
  if (begin_ < limit_) {
    if (data_[begin_] == '\n') ++begin_;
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
  line.start = last_line_start_ = block_offset_ + begin_;
  line_.clear();
  std::uint64_t length = 0;
  std::size_t line_begin = begin_;  // in this block; kBeforeBlock once the line runs on into the next
  auto take = [&](std::size_t from, std::size_t to) {
    length += to - from;
    if (line_.size() < columns_) line_.append(data_ + from, std::min(to - from, columns_ - line_.size()));
  };
  // The line end found in this block, kept while the NULs before it are
  // passed, so that a stretch of NULs costs time in proportion to its length.
  std::size_t cr = 0;
  bool cr_known = false;
  for (;;) {
    if (begin_ == limit_) {
      if (!Fill()) break;  // the last line needs no line end
      line_begin = kBeforeBlock;
      cr_known = false;
    }
    if (!cr_known || cr < begin_) cr = FindLineEnd(line_begin, begin_);
    cr_known = true;
    std::size_t stop = std::min(cr, nul_);
    take(begin_, stop);
    if (stop == limit_) {
      begin_ = limit_;
      continue;
    }
    if (stop == nul_) {
      begin_ = SkipNuls(data_, stop, std::min(cr, limit_));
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
  if (size < readable_) line_.resize(readable_, ' ');
  line.text = std::string_view(line_.data(), size);
}

}  // namespace velmox
