// One mail run: a hub's exchange of mail on one date, from its start time,
// with the messages imported and exported.  The scan finds it, the run table
// keeps it and the condensed log writes it; all of them pass this record.
#ifndef VELMOX_LOG_MAIL_RUN_H_
#define VELMOX_LOG_MAIL_RUN_H_

#include <cstdint>
#include <string_view>

namespace velmox {

// The texts are as the log wrote them (views into the line or the scan's
// state, valid for the call they are passed to).
struct MailRun {
  std::string_view hub;
  std::string_view date;
  std::string_view time;
  std::int16_t imported = 0;
  std::int16_t exported = 0;
};

// Where the log scan hands every run, in the order the runs end in the log.
class RunSink {
 public:
  virtual ~RunSink() = default;
  // A finished run: one closed by a header line of another run, or a
  // condensed line.
  virtual void RecordRun(const MailRun& run) = 0;
  // A header line that starts at offset `start` of the log has opened a new
  // run (the run it closed has been recorded).
  virtual void RunOpened(std::uint64_t start) { (void)start; }
  // The run still open where the text ends, with a hub that is not blank:
  // the BBS may still add to it.  It opened at the offset last passed to
  // RunOpened.
  virtual void RecordOpenRun(const MailRun& run) { RecordRun(run); }
  // The scan has ended: every run has been handed over.
  virtual void ScanEnded() {}
};

}  // namespace velmox

#endif  // VELMOX_LOG_MAIL_RUN_H_
