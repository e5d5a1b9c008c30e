// One pass over the log that recognises the mail runs.  Lines are told apart
// by their first character and length:
//   ";..."            comment, skipped
//   ">..."            condensed line: one finished run
//   longer than 50    detail line: a message count at columns 65-68
//   anything else     header line: date 1-8, time 10-14, hub from 43; the
//                     word "Exporting" switches its run to counting exports
// Header lines of one hub and date less than MaxTime minutes after the run's
// start belong to that run.
#ifndef VELMOX_LOG_SCAN_H_
#define VELMOX_LOG_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log/mail_run.h"
#include "platform/progress.h"
#include "platform/text_reader.h"

namespace velmox {

// Minutes since midnight of a time written HH:MM (characters 1-2 and 4-5,
// each as NumberValue reads it, in saturating 16-bit arithmetic).
std::int16_t TimeToMinutes(std::string_view time);

// Whether a header line (at most 50 characters, of which the bytes up to 56
// from its start may be read) holds the word "Exporting" anywhere.
bool HoldsExporting(std::string_view header);

// Of each line the scan needs no more than its first 68 characters, and it
// reads them, whatever the line's length, without a look at it.
inline constexpr std::size_t kLogColumnsRead = 68;

// How a log is read for the scan; `tail` as TextReaderOptions::tail.
constexpr TextReaderOptions LogReading(std::size_t tail = 0) {
  return TextReaderOptions{.columns = kLogColumnsRead, .readable = kLogColumnsRead, .tail = tail};
}

// Reads every line of `log` (a reader whose lines are readable to
// kLogColumnsRead, as LogReading() makes one; std::invalid_argument for
// another), one progress step per line, and hands each run to `sink` in the
// order the runs end in the log; the run still open at the end goes to
// RecordOpenRun.
void ScanLog(TextReader& log, std::int16_t max_time, RunSink& sink, Progress& progress);

}  // namespace velmox

#endif  // VELMOX_LOG_SCAN_H_
