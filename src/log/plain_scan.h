// The log's rules read plainly: the bytes split into lines one at a time,
// each line classified and read as the rules say, with no word, table or
// vector in sight.  Slow and short, it is what ScanLog is tested against:
// fed the same log, both make the same calls of a RunSink, in the same order.
#ifndef VELMOX_LOG_PLAIN_SCAN_H_
#define VELMOX_LOG_PLAIN_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/mail_run.h"
#include "text/number_value.h"
#include "text/text.h"

namespace velmox {

struct PlainLine {
  std::string text;     // NULs removed
  std::uint64_t start;  // the offset of its first byte
};

// The lines of a text file, byte by byte: a CR ends a line and takes an LF
// right after it along; any other LF is text, and so is a CR right after
// such an LF; a NUL is dropped, but stands between its neighbours; a 0x1A
// ends the file; a line exists whenever a byte of it is left.
inline std::vector<PlainLine> PlainTextLines(std::string_view bytes) {
  std::vector<PlainLine> lines;
  bool open = false;           // a byte of a line not yet ended has been seen
  bool after_text_lf = false;  // the byte before was an LF of the line
  std::string text;
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    char c = bytes[i];
    if (!open) start = i;
    open = true;
    if (c == '\r' && !after_text_lf) {
      lines.push_back({text, start});
      text.clear();
      open = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c != '\0') {
      text += c;
    }
    after_text_lf = c == '\n';
  }
  if (open) lines.push_back({text, start});
  return lines;
}

// Minutes since midnight: 60 times characters 1-2 plus characters 4-5, each
// as NumberValue reads it, every sum saturating at 16 bits.
inline std::int16_t PlainMinutes(std::string_view time) {
  return SaturateToInt16(60 * std::int64_t{NumberValue16(Columns(time, 1, 2))} + NumberValue16(Columns(time, 4, 5)));
}

// The scan of the log's lines by the rules, one line at a time.
inline void PlainScan(std::string_view log, std::int16_t max_time, RunSink& sink) {
  std::string hub, date, time;  // the open run, empty at the start
  std::int16_t imported = 0, exported = 0;
  bool exporting = false;
  for (const PlainLine& line : PlainTextLines(log)) {
    const std::string& text = line.text;
    if (text.starts_with(';')) continue;  // a comment
    if (text.starts_with('>')) {
      // A condensed line: a finished run of its own; the open run keeps
      // its counts.
      sink.RecordRun(MailRun{.hub = Columns(text, 18, 25),
                             .date = Columns(text, 3, 10),
                             .time = Columns(text, 12, 16),
                             .imported = NumberValue16(Columns(text, 27, 31)),
                             .exported = NumberValue16(Columns(text, 33, 37))});
      continue;
    }
    if (text.size() > 50) {  // a detail line
      std::int16_t& counter = exporting ? exported : imported;
      counter = AddRounded(counter, NumberValue(Columns(text, 65, 68)));
      continue;
    }
    // A header line: it continues the open run when hub and date are the
    // same and it comes less than MaxTime minutes after the run's start.
    std::string_view new_hub = Columns(text, 43, 50), new_date = Columns(text, 1, 8), new_time = Columns(text, 10, 14);
    bool continues = new_hub == hub && new_date == date &&
                     SaturateToInt16(std::int64_t{PlainMinutes(new_time)} - PlainMinutes(time)) < max_time;
    if (!continues) {
      sink.RecordRun(MailRun{hub, date, time, imported, exported});
      sink.RunOpened(line.start);
      hub = new_hub, date = new_date, time = new_time;
      imported = exported = 0;
    }
    exporting = text.find("Exporting") != std::string::npos;
  }
  // The run open at the end may still grow.
  if (!IsBlank(hub)) sink.RecordOpenRun(MailRun{hub, date, time, imported, exported});
  sink.ScanEnded();
}

}  // namespace velmox

#endif  // VELMOX_LOG_PLAIN_SCAN_H_
