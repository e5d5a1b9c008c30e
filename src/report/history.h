// The log's history: every mail run the scan finds, counted per hub and per
// day or month.  A run's hub gives it its row (the INI file's hubs first, in
// their order, then the hubs it does not name, as the log first shows them);
// its header's date (MM-DD-YY, the date it started on, however long it went
// on) its period, or the hub's undated row when that is no real date.  What
// the bulletin keeps (NumRuns, MinMessages, the hub list) chooses nothing
// here: only a run whose hub is blank is not counted.
//
// Memory grows with the hubs and the (hub, period) pairs that hold runs,
// never with the log nor with the periods between a hub's runs: a report
// writes those zero periods as it goes.  A hub is found through an index.
#ifndef VELMOX_REPORT_HISTORY_H_
#define VELMOX_REPORT_HISTORY_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "log/mail_run.h"
#include "platform/progress.h"
#include "platform/text_reader.h"
#include "report/calendar.h"

namespace velmox {

// Sums of runs; each run's counts are the scan's 16-bit ones.
struct RunTotals {
  std::uint64_t runs = 0;
  std::int64_t imported = 0;
  std::int64_t exported = 0;
  void Add(const MailRun& run) {
    ++runs;
    imported += run.imported;
    exported += run.exported;
  }
  void Add(const RunTotals& other) {
    runs += other.runs;
    imported += other.imported;
    exported += other.exported;
  }
};

// Where in its period a run started: the day of the month (0: no run) and the
// time as the log writes it (five characters, spaces after a shorter one).
struct RunStamp {
  std::uint8_t day = 0;
  std::array<char, 5> time{};
  bool empty() const { return day == 0; }
  // "HH:MM" as written, spaces trimmed.
  std::string_view Time() const;
};

// One hub's runs in one period (a period without runs holds zeros), as a
// report reads them.
struct PeriodCounts {
  std::int64_t imported = 0;
  std::int64_t exported = 0;
  std::uint32_t runs = 0;  // at most 2^31 - 1 in one period; the totals count on
  RunStamp first, last;    // in the log's order
};

// How a period is kept: 16 bytes, for a report holds one for every period of
// every hub.  The sums move to the hub's `wide` once they leave 32 bits; a
// stamp is its day << 11 and its time as minutes since midnight, or
// kOddTime with the time's characters in the hub's `odd_times` when they are
// not HH:MM.
struct PackedCounts {
  static constexpr std::uint32_t kWide = 1u << 31;  // in `runs`
  static constexpr std::uint16_t kOddTime = 2047;
  std::uint32_t runs = 0;
  std::int32_t imported = 0;
  std::int32_t exported = 0;
  std::uint16_t first = 0, last = 0;  // 0: no run
};

// A period that holds runs of a hub.
struct PeriodEntry {
  std::int32_t period = 0;
  PackedCounts counts;
};

struct HubHistory {
  std::string token;  // as the INI file names it, or as the log writes it (spaces trimmed)
  std::string text;   // the INI file's text for it, empty for a hub it does not name
  bool configured = false;

  // The periods that hold the hub's dated runs, in order.
  std::vector<PeriodEntry> periods;
  bool has_periods() const { return !periods.empty(); }
  std::int32_t first_period() const { return periods.front().period; }
  std::int32_t last_period() const { return periods.back().period; }
  // The counts of one of them.
  PeriodCounts Counts(const PeriodEntry& entry) const;
  // f(period, counts) for every period from `from` to `to` (a period without
  // runs gives zeros), in order; made as it goes, nothing kept.
  template <typename F>
  void ForEachPeriod(std::int32_t from, std::int32_t to, F&& f) const {
    const PeriodCounts none;
    auto at = periods.begin();
    for (std::int64_t period = from; period <= to; ++period) {
      while (at != periods.end() && at->period < period) ++at;
      if (at != periods.end() && at->period == period) {
        f(static_cast<std::int32_t>(period), Counts(*at));
      } else {
        f(static_cast<std::int32_t>(period), none);
      }
    }
  }
  // The same from the hub's first period to its last.
  template <typename F>
  void ForEachPeriod(F&& f) const {
    if (has_periods()) ForEachPeriod(first_period(), last_period(), std::forward<F>(f));
  }

  // What few hubs need, made when one does: a hub is kept small, for a log
  // may name a million of them.
  struct Rare {
    std::map<std::int32_t, std::array<std::int64_t, 2>> wide;                // imported, exported by period
    std::map<std::pair<std::int32_t, bool>, std::array<char, 5>> odd_times;  // by period, and first (false) or last
    // While the log is read: the periods met after a later one, joined to
    // `periods` at the end.
    std::map<std::int32_t, PackedCounts> late;
  };
  std::unique_ptr<Rare> rare;
  Rare& Rarely() {
    if (!rare) rare = std::make_unique<Rare>();
    return *rare;
  }

  // Runs whose date is no real date, and the first and last of them as the
  // log writes them ("MM-DD-YY HH:MM").
  RunTotals undated;
  std::string first_undated, last_undated;

  RunTotals total;  // every run of the hub, dated or not

  // The newest dated run by its date and time (a time that is no HH:MM
  // counts as the day's start; of two alike, the later in the log): its day,
  // its time as written, and its minutes since midnight (-1 for no HH:MM).
  std::optional<std::int32_t> last_day;
  std::array<char, 5> last_time{};
  int last_minutes = -1;

  // What a report calls it: its text, or its token when it has none.
  const std::string& Label() const { return text.empty() ? token : text; }
};

// A hub that --hub left out, and how many runs it has.
struct OtherHub {
  std::string token;
  std::uint64_t runs = 0;
};

// What a report for one hub met besides: that hub's runs whatever the range,
// and every other hub of the log.
struct HubFilterSeen {
  std::uint64_t runs = 0;  // of the wanted hub, in the range or not
  std::optional<std::int32_t> first_day, last_day;
  std::uint64_t undated = 0;
  std::vector<OtherHub> others;
};

struct History {
  PeriodKind by = PeriodKind::kDay;
  std::vector<HubHistory> hubs;
  RunTotals total;                         // every run counted
  RunTotals undated;                       // of them, those without a real date
  std::optional<std::int32_t> newest_day;  // of any dated run

  // The runs of all hubs together in each period that holds any, in order.
  std::vector<std::pair<std::int32_t, RunTotals>> all_periods;
  // Set when the report is of one hub.
  HubFilterSeen seen;

  // Whether any hub has a dated run, and the first and last period of all.
  bool HasPeriods() const { return !all_periods.empty(); }
  std::int32_t FirstPeriod() const { return all_periods.front().first; }
  std::int32_t LastPeriod() const { return all_periods.back().first; }
  // f(period, totals) for every period from the first to the last, zeros
  // included.
  template <typename F>
  void ForEachPeriod(F&& f) const {
    if (!HasPeriods()) return;
    const RunTotals none;
    auto at = all_periods.begin();
    for (std::int64_t period = FirstPeriod(); period <= LastPeriod(); ++period) {
      bool held = at->first == period;
      f(static_cast<std::int32_t>(period), held ? at->second : none);
      if (held) ++at;
    }
  }
  // How many days a hub's last run lies before the newest run of the log.
  std::optional<std::int32_t> DaysQuiet(const HubHistory& hub) const;
};

// A hub is called quiet when its last run lies more days than this before the
// newest run of the log.
inline constexpr std::int32_t kQuietAfterDays = 7;

// Which runs a report counts, and by what periods.
struct ReportFilter {
  PeriodKind by = PeriodKind::kDay;
  std::optional<std::int32_t> since, until;  // day numbers, both counted in
  std::optional<std::string> hub;            // a token, compared as FindHub compares
  // Whether the runs are counted per period; without, only each hub's totals
  // and newest run.
  bool periods = true;
  // A range leaves out the undated runs: nothing tells that they lie in it.
  bool HasRange() const { return since || until; }
};

// The RunSink that counts the runs.
class HistoryRecorder final : public RunSink {
 public:
  HistoryRecorder(const Settings& settings, ReportFilter filter);
  void RecordRun(const MailRun& run) override;
  // The history, once the scan has ended.
  History Take();

 private:
  static constexpr std::size_t kLeftOut = static_cast<std::size_t>(-1);
  // In an index: a hub that --hub leaves out, at this place of `seen.others`.
  static constexpr std::size_t kOther = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
  std::size_t HubIndex(std::string_view hub);
  std::size_t FindOrAddHub(std::string_view hub);
  PackedCounts& CountsOf(std::size_t index, std::int32_t period);
  void CountDated(std::size_t index, const RunDate& date, std::int32_t day, const MailRun& run);

  const Settings& settings_;
  ReportFilter filter_;
  History history_;
  std::unordered_map<std::string, std::size_t> hub_index_;          // by the hub field as written
  std::unordered_map<std::string, std::size_t> token_index_;        // the hubs the INI does not name, by token
  std::array<std::size_t, Settings::kMaxHubs> configured_index_{};  // by the INI's hub
  // The hub fields met lately (at most 8 characters, as the log's are), by
  // their characters as one word and their length: a run's hub is found
  // without a hash of a string.
  struct HubSlot {
    std::uint64_t word = 0;
    std::size_t size = 0;
    std::size_t index = kLeftOut;
    bool used = false;
  };
  std::array<HubSlot, 64> hub_slots_{};
  // Each hub's period of its last run, and its counts there.
  struct Current {
    std::int32_t period = 0;
    PackedCounts* counts = nullptr;
  };
  std::vector<Current> current_;
  // The last run's date, read once for the runs that follow with the same.
  std::string last_date_;
  std::optional<RunDate> last_date_value_;
  std::int32_t last_day_ = 0;
};

// Scans `log` (read as LogReading() says) with the settings' MaxTime, one
// progress step per line, and counts its runs.
History ReadHistory(TextReader& log, const Settings& settings, const ReportFilter& filter, Progress& progress);

}  // namespace velmox

#endif  // VELMOX_REPORT_HISTORY_H_
