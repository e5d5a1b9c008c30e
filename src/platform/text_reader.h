// Reads a text file line by line, by the one rule Velmox applies to every text
// file it reads (the INI file and the log):
//   - a line ends at CR; an LF that is the very next byte belongs to that line end;
//   - any other LF is text, and so is a CR that directly follows such an LF;
//   - NUL bytes are dropped (they still separate an LF from a CR);
//   - a byte 0x1A ends the file; the last line needs no line end;
//   - a line exists whenever at least one byte is left before the end.
// It streams: the file is read in blocks, and of each line only the first
// `keep` characters are held, so memory does not grow with the file or its
// longest line.
#ifndef VELMOX_PLATFORM_TEXT_READER_H_
#define VELMOX_PLATFORM_TEXT_READER_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace velmox {

struct TextLine {
  std::string_view text;  // the first min(length, keep) characters, NULs removed
  std::uint64_t length;   // the whole line's length in characters, NULs removed
};

class TextReader {
 public:
  static constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kDefaultBlock = 256 * 1024;

  explicit TextReader(ReadableFile& file, std::size_t keep = kWholeLine, std::size_t block_size = kDefaultBlock);

  // The next line; false when the text has ended.  `line.text` stays valid
  // until the next call.
  bool Next(TextLine& line);

  // Bytes taken from the file so far, and whether a 0x1A ended the text.
  std::uint64_t bytes_read() const { return bytes_read_; }
  bool ended_at_ctrl_z() const { return ctrl_z_; }

 private:
  bool EnsureData();
  bool Fill();
  void FindNextNul();
  void EndLineAfterCr(std::size_t cr);
  bool NextSlow(TextLine& line);

  ReadableFile& file_;
  std::size_t keep_;
  std::size_t block_size_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;    // next unread byte
  std::size_t limit_ = 0;    // end of the usable bytes (a 0x1A cuts it)
  std::size_t nul_ = 0;      // first NUL at or after begin_, or limit_
  bool at_end_ = false;      // nothing more will be read from the file
  bool ctrl_z_ = false;
  bool skip_lf_ = false;     // the last block ended on a line-ending CR
  std::uint64_t bytes_read_ = 0;
  std::string line_;         // a line that spans blocks or holds NULs
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_TEXT_READER_H_
