#include "report/history.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "log/scan.h"
#include "text/text.h"

namespace velmox {

namespace {

std::array<char, 5> TimeField(std::string_view time) {
  std::array<char, 5> field;
  field.fill(' ');
  std::copy_n(time.begin(), std::min(time.size(), field.size()), field.begin());
  return field;
}

bool HubMatches(std::string_view hub, std::string_view wanted) {
  return EqualsCaseBlind(TrimSpaces(hub), TrimSpaces(wanted));
}

// Minutes since midnight of a time written HH:MM (00:00 to 23:59), or -1.
int PlainMinutes(const std::array<char, 5>& time) {
  auto digit = [&time](int at) { return time[at] >= '0' && time[at] <= '9' ? time[at] - '0' : -100; };
  int hours = digit(0) * 10 + digit(1), minutes = digit(3) * 10 + digit(4);
  if (time[2] != ':' || hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return -1;
  return hours * 60 + minutes;
}

// A run's stamp as a period keeps it.
std::uint16_t PackStamp(HubHistory& hub, std::int32_t period, bool last, int day, const std::array<char, 5>& time) {
  int minutes = PlainMinutes(time);
  if (minutes < 0) {
    hub.Rarely().odd_times[{period, last}] = time;
    minutes = PackedCounts::kOddTime;
  }
  return static_cast<std::uint16_t>(day << 11 | minutes);
}

RunStamp UnpackStamp(const HubHistory& hub, std::int32_t period, bool last, std::uint16_t packed) {
  RunStamp stamp;
  if (packed == 0) return stamp;
  stamp.day = static_cast<std::uint8_t>(packed >> 11);
  int minutes = packed & 2047;
  if (minutes == PackedCounts::kOddTime) {
    stamp.time = hub.rare->odd_times.at({period, last});
  } else {
    stamp.time = {static_cast<char>('0' + minutes / 600), static_cast<char>('0' + minutes / 60 % 10), ':',
                  static_cast<char>('0' + minutes % 60 / 10), static_cast<char>('0' + minutes % 10)};
  }
  return stamp;
}

}  // namespace

std::string_view RunStamp::Time() const { return TrimSpaces(std::string_view(time.data(), time.size())); }

PeriodCounts HubHistory::Counts(const PeriodEntry& entry) const {
  const PackedCounts& kept = entry.counts;
  PeriodCounts counts;
  counts.runs = kept.runs & ~PackedCounts::kWide;
  if (kept.runs & PackedCounts::kWide) {
    const std::array<std::int64_t, 2>& sums = rare->wide.at(entry.period);
    counts.imported = sums[0];
    counts.exported = sums[1];
  } else {
    counts.imported = kept.imported;
    counts.exported = kept.exported;
  }
  counts.first = UnpackStamp(*this, entry.period, false, kept.first);
  counts.last = UnpackStamp(*this, entry.period, true, kept.last);
  return counts;
}

std::optional<std::int32_t> History::DaysQuiet(const HubHistory& hub) const {
  if (!hub.last_day || !newest_day) return std::nullopt;
  return *newest_day - *hub.last_day;
}

HistoryRecorder::HistoryRecorder(const Settings& settings, ReportFilter filter)
    : settings_(settings), filter_(std::move(filter)) {
  history_.by = filter_.by;
  configured_index_.fill(kLeftOut);
  for (int i = 0; i < settings.HubCount; ++i) {
    const HubEntry& entry = settings.Hubs[static_cast<std::size_t>(i)];
    if (filter_.hub && !HubMatches(entry.HubToken, *filter_.hub)) continue;
    HubHistory hub;
    hub.token = std::string(TrimSpaces(entry.HubToken));
    hub.text = entry.HubText;
    hub.configured = true;
    configured_index_[static_cast<std::size_t>(i)] = history_.hubs.size();
    history_.hubs.push_back(std::move(hub));
  }
}

std::size_t HistoryRecorder::HubIndex(std::string_view hub) {
  if (hub.size() > sizeof(std::uint64_t)) return FindOrAddHub(hub);
  // Gathered in a register: a copy to memory of a length not known before
  // would be read back more slowly.
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < hub.size(); ++i) word |= std::uint64_t{static_cast<unsigned char>(hub[i])} << (8 * i);
  HubSlot& slot = hub_slots_[((word + hub.size()) * 0x9E3779B97F4A7C15ull) >> 58];
  if (!slot.used || slot.word != word || slot.size != hub.size()) {
    slot = HubSlot{word, hub.size(), FindOrAddHub(hub), true};
  }
  return slot.index;
}

std::size_t HistoryRecorder::FindOrAddHub(std::string_view hub) {
  auto [at, added] = hub_index_.try_emplace(std::string(hub), kLeftOut);
  if (!added) return at->second;
  if (IsBlank(hub)) return kLeftOut;
  // A hub the INI file names counts as that hub, however the log writes it;
  // the first of the hubs with that token, as the bulletin takes it.
  const HubEntry* entry = FindHub(settings_, hub);
  std::string_view token = entry != nullptr ? TrimSpaces(entry->HubToken) : TrimSpaces(hub);
  if (filter_.hub && !HubMatches(hub, *filter_.hub)) {
    // Only counted, to name the hubs there are when the wanted one has no run.
    auto [other, new_other] = token_index_.try_emplace(std::string(token), kOther | history_.seen.others.size());
    if (new_other) history_.seen.others.push_back(OtherHub{std::string(token), 0});
    return at->second = other->second;
  }
  if (entry != nullptr) {
    std::size_t index = configured_index_[static_cast<std::size_t>(entry - settings_.Hubs.data())];
    if (index != kLeftOut) return at->second = index;
  }
  auto [known, new_hub] = token_index_.try_emplace(std::string(token), history_.hubs.size());
  if (!new_hub) return at->second = known->second;
  HubHistory unknown;
  unknown.token = std::string(token);
  // When the hubs move, their periods may move with them: the counts of the
  // runs before are then looked up again (a few times in all, as the hubs'
  // room doubles).
  if (history_.hubs.size() == history_.hubs.capacity()) current_.clear();
  history_.hubs.push_back(std::move(unknown));
  return at->second = history_.hubs.size() - 1;
}

PackedCounts& HistoryRecorder::CountsOf(std::size_t index, std::int32_t period) {
  // Most runs fall in their hub's period of the run before.
  if (index < current_.size() && current_[index].counts != nullptr && current_[index].period == period) {
    return *current_[index].counts;
  }
  HubHistory& hub = history_.hubs[index];
  PackedCounts* counts;
  if (hub.periods.empty() || period > hub.last_period()) {
    hub.periods.push_back(PeriodEntry{period, {}});
    counts = &hub.periods.back().counts;
  } else {
    // An earlier period than the hub's last: found among the periods so
    // far, or kept aside until the end, so that no run moves the others.
    auto at = std::lower_bound(hub.periods.begin(), hub.periods.end(), period,
                               [](const PeriodEntry& entry, std::int32_t p) { return entry.period < p; });
    counts = at->period == period ? &at->counts : &hub.Rarely().late[period];
  }
  if (index >= current_.size()) current_.resize(index + 1);
  current_[index] = Current{period, counts};
  return *counts;
}

void HistoryRecorder::CountDated(std::size_t index, const RunDate& date, std::int32_t day, const MailRun& run) {
  HubHistory& hub = history_.hubs[index];
  const std::array<char, 5> time = TimeField(run.time);
  const int minutes = PlainMinutes(time);
  if (!hub.last_day || day > *hub.last_day || (day == *hub.last_day && minutes >= hub.last_minutes)) {
    hub.last_day = day;
    hub.last_time = time;
    hub.last_minutes = minutes;
  }
  if (!filter_.periods) return;
  std::int32_t period = filter_.by == PeriodKind::kDay ? day : PeriodOf(date, filter_.by);
  PackedCounts& counts = CountsOf(index, period);
  if ((counts.runs & ~PackedCounts::kWide) < ~PackedCounts::kWide) ++counts.runs;
  if (counts.runs & PackedCounts::kWide) {
    std::array<std::int64_t, 2>& sums = hub.Rarely().wide[period];
    sums[0] += run.imported;
    sums[1] += run.exported;
  } else {
    std::int64_t imported = std::int64_t{counts.imported} + run.imported;
    std::int64_t exported = std::int64_t{counts.exported} + run.exported;
    if (imported == static_cast<std::int32_t>(imported) && exported == static_cast<std::int32_t>(exported)) {
      counts.imported = static_cast<std::int32_t>(imported);
      counts.exported = static_cast<std::int32_t>(exported);
    } else {
      hub.Rarely().wide[period] = {imported, exported};
      counts.runs |= PackedCounts::kWide;
    }
  }
  if (counts.first == 0) counts.first = PackStamp(hub, period, false, date.day, time);
  counts.last = PackStamp(hub, period, true, date.day, time);
}

void HistoryRecorder::RecordRun(const MailRun& run) {
  std::size_t index = HubIndex(run.hub);
  if (index == kLeftOut) return;
  if (index & kOther) {
    ++history_.seen.others[index & ~kOther].runs;
    return;
  }
  if (run.date != last_date_) {
    last_date_.assign(run.date);
    last_date_value_ = ReadRunDate(run.date);
    if (last_date_value_) last_day_ = DayNumber(*last_date_value_);
  }
  const std::optional<RunDate>& date = last_date_value_;
  const std::int32_t day = last_day_;
  if (filter_.hub) {
    HubFilterSeen& seen = history_.seen;
    ++seen.runs;
    if (!date) {
      ++seen.undated;
    } else {
      if (!seen.first_day || day < *seen.first_day) seen.first_day = day;
      if (!seen.last_day || day > *seen.last_day) seen.last_day = day;
    }
  }
  if (filter_.HasRange()) {
    if (!date) return;
    if ((filter_.since && day < *filter_.since) || (filter_.until && day > *filter_.until)) return;
  }
  HubHistory& hub = history_.hubs[index];
  hub.total.Add(run);
  if (date) {
    CountDated(index, *date, day, run);
    return;
  }
  std::string stamp = std::string(run.date) + " " + std::string(TrimSpaces(run.time));
  if (hub.undated.runs == 0) hub.first_undated = stamp;
  hub.last_undated = std::move(stamp);
  hub.undated.Add(run);
}

History HistoryRecorder::Take() {
  current_.clear();
  std::unordered_map<std::int32_t, RunTotals> all;
  // What all hubs have together, summed once at the end.
  for (HubHistory& hub : history_.hubs) {
    if (hub.rare && !hub.rare->late.empty()) {
      std::map<std::int32_t, PackedCounts>& kept_late = hub.rare->late;
      std::vector<PeriodEntry> joined;
      joined.reserve(hub.periods.size() + kept_late.size());
      auto late = kept_late.begin();
      for (const PeriodEntry& entry : hub.periods) {
        for (; late != kept_late.end() && late->first < entry.period; ++late)
          joined.push_back({late->first, late->second});
        joined.push_back(entry);
      }
      for (; late != kept_late.end(); ++late) joined.push_back({late->first, late->second});
      hub.periods = std::move(joined);
      kept_late.clear();
    }
    for (const PeriodEntry& entry : hub.periods) {
      PeriodCounts counts = hub.Counts(entry);
      RunTotals& totals = all[entry.period];
      totals.runs += counts.runs;
      totals.imported += counts.imported;
      totals.exported += counts.exported;
    }
    history_.total.Add(hub.total);
    history_.undated.Add(hub.undated);
    if (hub.last_day && (!history_.newest_day || *hub.last_day > *history_.newest_day)) {
      history_.newest_day = hub.last_day;
    }
  }
  history_.all_periods.assign(all.begin(), all.end());
  std::sort(history_.all_periods.begin(), history_.all_periods.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return std::move(history_);
}

History ReadHistory(TextReader& log, const Settings& settings, const ReportFilter& filter, Progress& progress) {
  HistoryRecorder recorder(settings, filter);
  ScanLog(log, settings.MaxTime, recorder, progress);
  return recorder.Take();
}

}  // namespace velmox
