// Reads a text file line by line, by the one rule Velmox applies to every text
// file it reads (the INI file and the log):
//   - a line ends at CR; an LF that is the very next byte belongs to that line end;
//   - any other LF is text, and so is a CR that directly follows such an LF;
//   - NUL bytes are dropped (they still separate an LF from a CR);
//   - a byte 0x1A ends the file; the last line needs no line end;
//   - a line exists whenever at least one byte is left before the end.
// It streams: the file is read in blocks, and of each line only the first
// `columns` characters are held, so memory does not grow with the file or its
// longest line.
#ifndef VELMOX_PLATFORM_TEXT_READER_H_
#define VELMOX_PLATFORM_TEXT_READER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/aligned_block.h"
#include "platform/file_system.h"

namespace velmox {

struct TextLine {
  std::string_view text;  // the first min(length, columns) characters, NULs removed
  std::uint64_t length;   // the whole line's length in characters, NULs removed
  std::uint64_t start;    // the offset in the file of the line's first byte
};

struct TextReaderOptions {
  static constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kDefaultBlock = 128 * 1024;

  // How many characters of each line `text` holds.
  std::size_t columns = kWholeLine;
  // How many bytes from the start of `text` may be read, however short the
  // line (what lies past `text` is no part of it), so that a caller reads a
  // field at a fixed place without a look at the length.
  std::size_t readable = 0;
  // The size of the reads from the file.
  std::size_t block_size = kDefaultBlock;
  // How many of the last bytes read from the file tail() gives (0: none).
  std::size_t tail = 0;
};

class TextReader {
 public:
  static constexpr std::size_t kWholeLine = TextReaderOptions::kWholeLine;
  static constexpr std::size_t kDefaultBlock = TextReaderOptions::kDefaultBlock;

  TextReader(ReadableFile& file, const TextReaderOptions& options);
  // Lines held to `columns` characters are readable that far.
  explicit TextReader(ReadableFile& file, std::size_t columns = kWholeLine, std::size_t block_size = kDefaultBlock)
      : TextReader(file, TextReaderOptions{.columns = columns,
                                           .readable = columns == kWholeLine ? 0 : columns,
                                           .block_size = block_size}) {}

  // The next line; false when the text has ended.  `line.text` stays valid
  // until the next call.
  bool Next(TextLine& line) {
    Cursor cursor = Load();
    bool fast = cursor.Take(columns_, line);
    Store(cursor);
    if (fast) last_line_start_ = line.start;
    return fast || NextSlow(line);
  }

  // Calls on_line(const TextLine&) for every line that is left, in order, as
  // Next() would give them; the fastest way through a file.
  template <typename OnLine>
  void ForEachLine(OnLine&& on_line) {
    // Held in locals, so that the loop never goes back to the reader.
    const std::size_t columns = columns_;
    for (;;) {
      Cursor cursor = Load();
      // Lines taken here never leave the loop's registers; the general way
      // has its own.
      const std::size_t first = cursor.begin;
      TextLine line;
      while (cursor.Take(columns, line)) on_line(static_cast<const TextLine&>(line));
      if (cursor.begin != first) last_line_start_ = cursor.offset + LastTakenStart(cursor.data, first, cursor.begin);
      Store(cursor);
      TextLine gathered;
      if (!NextSlow(gathered)) return;
      on_line(static_cast<const TextLine&>(gathered));
    }
  }

  // Where the last line given so far starts in the file; kNoLine before
  // the first.
  static constexpr std::uint64_t kNoLine = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t last_line_start() const { return last_line_start_; }

  // Bytes taken from the file so far, and whether a 0x1A ended the text.
  std::uint64_t bytes_read() const { return bytes_read_; }
  bool ended_at_ctrl_z() const { return ctrl_z_; }
  // Where the read buffer starts within its memory page (0: aligned).
  std::size_t buffer_page_offset() const { return reinterpret_cast<std::uintptr_t>(data_) % 4096; }
  // Where the text ended: the offset of the 0x1A, or of the file's end.
  std::uint64_t text_end() const { return ctrl_z_ ? block_offset_ + limit_ : bytes_read_; }
  // How many bytes from the start of a line's text may be read.
  std::size_t readable() const { return readable_; }

  // Once the text has ended (Next() gave false, or ForEachLine returned): the
  // last min(bytes_read(), options.tail) bytes taken from the file, as they
  // were, NULs and all: the file's bytes [bytes_read() - size, bytes_read()).
  // A 0x1A ends the text but not the block it was read in, so the tail then
  // holds the 0x1A and what followed it in that block, up to bytes_read().
  // Empty before the text has ended.
  std::string_view tail() const { return tail_; }

 private:
  // Where reading stands in the block, held in locals while lines are taken.
  struct Cursor {
    const char* data;
    std::uint64_t offset;       // of the block's first byte in the file
    const std::uint32_t* ends;  // the block's CRs, in order
    std::size_t next_end;       // the first of them that may lie at or after begin
    std::size_t begin;          // next unread byte
    std::size_t stop;           // the first NUL at or after begin, or the end of the usable bytes

    // Takes the next line when it lies whole in the block and holds no NUL;
    // otherwise leaves it for the general way.
    bool Take(std::size_t columns, TextLine& line) {
      std::size_t listed = NextListedEnd();
      // The same CR as the list's when the line starts with one, but known
      // without waiting on the list.
      std::size_t cr = data[begin] == '\r' ? begin : listed;
      // A line that holds a text CR goes the general way: it is rare.
      if (cr >= stop || CrIsText(data, cr, begin)) return false;
      next_end += cr == listed;  // that entry is used up
      std::size_t length = cr - begin;
      line.text = std::string_view(data + begin, length < columns ? length : columns);
      line.length = length;
      line.start = offset + begin;
      // The byte after the last usable one is never an LF (a space, or the
      // 0x1A that ended the text), so this needs no test of the limit.
      begin = cr + 1 + (data[cr + 1] == '\n');
      return true;
    }

    // The first listed CR at or after `begin`, or a position at or after
    // the limit.  The list ends with entries beyond any block, and the lines
    // are taken in order, so this is nearly always the next entry: finding
    // the end of a line does not wait on the search for the one before.
    std::size_t NextListedEnd() {
      while (ends[next_end] < begin) ++next_end;
      return ends[next_end];
    }
  };

  // The rule's one subtle point, for the whole reader: a CR is text, not a
  // line end, when the byte right before it in the file is an LF of its own
  // line.  `line_begin` is where that line starts in the block, or
  // kBeforeBlock when it started in an earlier one; data[-1] holds the byte
  // before the block.  (An LF that ended the previous line lies before
  // line_begin, and a NUL between the LF and the CR is the byte before it.)
  static constexpr std::size_t kBeforeBlock = std::numeric_limits<std::size_t>::max();
  static bool CrIsText(const char* data, std::size_t cr, std::size_t line_begin) {
    return cr != line_begin && (data + cr)[-1] == '\n';
  }

  // Where the last of the lines Take() gave from `first` to `end` starts:
  // right after the line end before its own, as such lines hold no other
  // CR.  Found once a block, so that no line pays for it.
  static std::size_t LastTakenStart(const char* data, std::size_t first, std::size_t end) {
    std::size_t cr = data[end - 1] == '\r' ? end - 1 : end - 2;
    for (std::size_t at = cr; at > first;) {
      if (data[--at] == '\r') return at + 1 + (data[at + 1] == '\n');
    }
    return first;
  }

  Cursor Load() const {
    return Cursor{data_, block_offset_, ends_.get(), next_end_, begin_, nul_ < limit_ ? nul_ : limit_};
  }
  void Store(const Cursor& cursor) {
    begin_ = cursor.begin;
    next_end_ = cursor.next_end;
    // A line-ending CR as the block's last byte: an LF starting the next
    // block belongs to it.  (Lines are taken only up to their line end, so
    // when all of the block is taken, a CR there ended the last of them.)
    if (begin_ == limit_ && limit_ > 0 && data_[limit_ - 1] == '\r' && !at_end_) skip_lf_ = true;
  }

  bool EnsureData();
  bool Fill();
  void FindNextNul();
  std::size_t FindLineEnd(std::size_t line_begin, std::size_t from) const;
  void EndLineAfterCr(std::size_t cr);
  bool NextSlow(TextLine& line);
  void SetGatheredText(TextLine& line);
  void KeepTailBeforeRead();
  void SetTail();

  ReadableFile& file_;
  std::size_t columns_;  // how many characters of a line `text` holds
  std::size_t readable_;
  std::size_t block_size_;
  std::size_t slack_;                      // bytes after the block, spaces, that may be read
  AlignedBlock memory_;                    // a page, then the block
  char* data_ = nullptr;                   // the block: page-aligned, the kernel copies into it fastest
  std::size_t begin_ = 0;                  // next unread byte
  std::size_t limit_ = 0;                  // end of the usable bytes (a 0x1A cuts it)
  std::size_t nul_ = 0;                    // first NUL at or after begin_, or limit_
  std::size_t block_bytes_ = 0;            // bytes the last read gave
  std::unique_ptr<std::uint32_t[]> ends_;  // where the block's CRs are
  std::size_t next_end_ = 0;
  bool at_end_ = false;  // nothing more will be read from the file
  bool ctrl_z_ = false;
  bool skip_lf_ = false;  // the last block ended on a line-ending CR
  bool text_ended_ = false;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t block_offset_ = 0;  // of the block's first byte in the file
  std::uint64_t last_line_start_ = kNoLine;
  std::string line_;  // a line that spans blocks or holds NULs

  // The tail: the bytes read before the block, whose last tail_size_ count.
  // While the block before this one was long enough, they are that block's
  // end, still in the buffer behind this block's bytes (earlier_in_buffer_):
  // nothing is copied then.  Only a short block is copied, before the read
  // that would overwrite it.
  std::size_t tail_size_;
  bool earlier_in_buffer_ = false;
  std::size_t earlier_end_ = 0;  // where the previous block's bytes end in the buffer
  std::string earlier_;          // otherwise: the bytes before the block
  std::string tail_store_;       // the tail when it does not lie whole in the block
  std::string_view tail_;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_TEXT_READER_H_
