// A text's line ends as Velmox reads them (text_reader.h) beside those an
// editor shows: the one place that tells where the two differ.
#ifndef VELMOX_PLATFORM_LINE_ENDS_H_
#define VELMOX_PLATFORM_LINE_ENDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_system.h"

namespace velmox {

// Spots, in the bytes of a text as they are read in order, whether it holds
// a CR that ends a line, and each LF that Velmox reads as text (no line-ending
// CR right before it): a line end of an editor's that Velmox does not see.
// Up to the first 0x1A, as the reading rule.
class LineEndSpotter {
 public:
  // Of the LFs read as text, this many offsets are kept.
  explicit LineEndSpotter(std::size_t kept = 0) : kept_(kept) {}

  void Feed(const char* bytes, std::size_t size);

  bool saw_cr() const { return saw_cr_; }
  std::uint64_t text_lfs() const { return text_lfs_; }
  // The offsets of the first `kept` LFs read as text.
  const std::vector<std::uint64_t>& first_text_lfs() const { return first_text_lfs_; }
  // Whether the text reads as one line to Velmox, though an editor shows
  // lines: LF line ends only.
  bool lf_only() const { return text_lfs_ > 0 && !saw_cr_; }

 private:
  enum class Before { kOther, kLineEndCr, kTextLf };
  std::size_t kept_;
  Before before_ = Before::kOther;
  bool saw_cr_ = false;
  bool ended_ = false;
  std::uint64_t offset_ = 0;
  std::uint64_t text_lfs_ = 0;
  std::vector<std::uint64_t> first_text_lfs_;
};

// The spotter fed with the whole of `file`, read from its start.
LineEndSpotter SpotLineEnds(ReadableFile& file, std::size_t kept = 0);

// The numbers of the lines that hold the given offsets of `file` (from 1),
// as an editor on Linux numbers them (vim, less, grep -n): each LF ends a
// line; a file without any LF has its lines ended by CR, as an editor takes
// a file of the old Macintosh.  Reads the file once, whatever the number of
// offsets; they may come in any order.
std::vector<std::uint64_t> EditorLineNumbers(ReadableFile& file, const std::vector<std::uint64_t>& offsets);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_LINE_ENDS_H_
