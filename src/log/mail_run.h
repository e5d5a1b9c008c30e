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

// Where the log scan hands every finished run, in the order of the log.
class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void RecordRun(const MailRun& run) = 0;
};

}  // namespace velmox

#endif  // VELMOX_LOG_MAIL_RUN_H_
