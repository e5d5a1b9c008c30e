// The run table: the newest mail runs of the configured hubs, newest first,
// and RecordRun, which every finished run passes through.
#ifndef VELMOX_LOG_RUN_TABLE_H_
#define VELMOX_LOG_RUN_TABLE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "log/condensed_log.h"
#include "log/mail_run.h"

namespace velmox {

// One kept mail run.  The texts have fixed widths, filled out with spaces.
struct RunEntry {
  std::array<char, 32> Hub;
  std::int16_t Exported = 0;
  std::int16_t Imported = 0;
  std::array<char, 12> Date;
  std::array<char, 12> Time;

  RunEntry() {
    Hub.fill(' ');
    Date.fill(' ');
    Time.fill(' ');
  }
  std::string_view hub() const { return {Hub.data(), Hub.size()}; }
  std::string_view date() const { return {Date.data(), Date.size()}; }
  std::string_view time() const { return {Time.data(), Time.size()}; }
  // A position whose hub holds only spaces is empty.
  bool empty() const;
};

// Position p of the table is element p - 1.
using RunTable = std::vector<RunEntry>;

// NumRuns blank entries; none when NumRuns is 0 or below.
RunTable SetUpRunTable(std::int16_t num_runs);

// Writes each run's condensed line (but for runs with a blank hub) and keeps
// the runs of configured hubs that reach MinMessages.  The runs it keeps
// enter the table when the scan has ended (ScanEnded), each in front of the
// ones before it, as if one by one.
class RunRecorder : public RunSink {
 public:
  RunRecorder(const Settings& settings, CondensedLogWriter& condensed, RunTable& table);
  void RecordRun(const MailRun& run) override;
  // The open run at the end keeps no condensed line, and neither do the
  // condensed lines read since it opened: the log's own lines from its
  // first header on are kept instead.  It still enters the table.
  void RunOpened(std::uint64_t start) override;
  void RecordOpenRun(const MailRun& run) override;
  void ScanEnded() override;
  // The text's last line, which starts at `start` (a condensed line when
  // `condensed()` says so, asked only when it matters), is not ended by a CR LF yet: the BBS may still be writing
  // it.  The log's own lines are then kept from the first header
  // line of the run that was open before that line (from that line itself
  // when no run with a hub was open); the run that line ends and the
  // condensed lines from there on keep no condensed line.
  void LastLineUnfinished(std::uint64_t start, const std::function<bool()>& condensed);
  // Where the log's own lines kept at the end start, if they do.
  std::optional<std::uint64_t> open_run_start() const { return open_run_start_; }

 private:
  void Keep(const MailRun& run);
  bool Configured(std::string_view hub);

  const Settings& settings_;
  CondensedLogWriter& condensed_;
  RunTable& table_;
  // Where the newest run opened and what had been written then; the same
  // for the run before it, and whether that one has a hub.
  bool opened_ = false;
  std::uint64_t last_opened_ = 0;
  CondensedLogWriter::Mark at_last_opened_;
  std::uint64_t closed_opened_ = 0;
  CondensedLogWriter::Mark at_closed_opened_;
  bool closed_has_hub_ = false;
  // The last run recorded: whether it has a hub, and what had been written
  // before its condensed line.
  bool last_recorded_has_hub_ = false;
  CondensedLogWriter::Mark before_last_recorded_;
  std::optional<std::uint64_t> open_run_start_;
  // The newest runs kept since the table was last filled, as a ring: only
  // as many as the table holds can reach it.
  std::vector<RunEntry> newest_;
  std::size_t next_ = 0;     // where the next kept run goes in newest_
  std::size_t waiting_ = 0;  // runs kept since the table was last filled
  // Whether a hub of up to eight characters is configured, remembered by
  // its characters: a log names the same few hubs again and again.
  struct HubAnswer {
    std::uint64_t text = 0;  // the hub filled out with spaces
    bool known = false;
    bool configured = false;
  };
  std::array<HubAnswer, 32> hub_answers_{};
};

}  // namespace velmox

#endif  // VELMOX_LOG_RUN_TABLE_H_
