#include "log/run_table.h"

#include <algorithm>

#include "text/text.h"
#include "text/words.h"

namespace velmox {

namespace {

template <std::size_t N>
void Store(std::array<char, N>& field, std::string_view text) {
  if (text.size() <= 8) {
    // The usual fields, put whole, without a call.
    StoreWord(Word8(text, ' '), field.data());
    std::fill(field.begin() + 8, field.end(), ' ');
  } else {
    field.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
  }
}

}  // namespace

bool RunEntry::empty() const { return IsBlank(hub()); }

RunTable SetUpRunTable(std::int16_t num_runs) {
  return RunTable(num_runs > 0 ? static_cast<std::size_t>(num_runs) : 0);
}

RunRecorder::RunRecorder(const Settings& settings, CondensedLogWriter& condensed, RunTable& table)
    : settings_(settings), condensed_(condensed), table_(table), newest_(table.size()) {}

void RunRecorder::RecordRun(const MailRun& run) {
  last_recorded_has_hub_ = !IsBlank(run.hub);
  if (!last_recorded_has_hub_) return;
  before_last_recorded_ = condensed_.Here();
  condensed_.WriteRun(run);
  Keep(run);
}

void RunRecorder::RunOpened(std::uint64_t start) {
  // The run just recorded is the one this header closed.
  closed_opened_ = last_opened_;
  at_closed_opened_ = at_last_opened_;
  closed_has_hub_ = last_recorded_has_hub_;
  last_opened_ = start;
  at_last_opened_ = condensed_.Here();
  opened_ = true;
}

void RunRecorder::LastLineUnfinished(std::uint64_t start, const std::function<bool()>& condensed) {
  if (opened_ && start == last_opened_) {
    // A header that closed the run before it: that run is kept as lines.
    if (closed_has_hub_) {
      condensed_.DiscardFrom(at_closed_opened_);
      open_run_start_ = closed_opened_;
    } else if (!open_run_start_) {
      open_run_start_ = start;
    }
  } else if (!open_run_start_) {
    // No run with a hub is open: the line is kept as it stands, and a
    // condensed line read from it is not written.
    if (last_recorded_has_hub_ && condensed()) condensed_.DiscardFrom(before_last_recorded_);
    open_run_start_ = start;
  }
}

void RunRecorder::RecordOpenRun(const MailRun& run) {
  if (IsBlank(run.hub)) return;
  condensed_.DiscardFrom(at_last_opened_);
  open_run_start_ = last_opened_;
  Keep(run);
}

void RunRecorder::ScanEnded() {
  std::size_t count = std::min(waiting_, newest_.size());
  std::move_backward(table_.begin(), table_.end() - static_cast<std::ptrdiff_t>(count), table_.end());
  // The newest first: it was put just before next_.
  std::size_t at = next_;
  for (std::size_t i = 0; i < count; ++i) {
    at = (at == 0 ? newest_.size() : at) - 1;
    table_[i] = newest_[at];
  }
  waiting_ = 0;
}

bool RunRecorder::Configured(std::string_view hub) {
  if (hub.size() > 8) return FindHub(settings_, hub) != nullptr;
  // Spaces after the hub do not change the answer: FindHub trims them.
  std::uint64_t text = Word8(hub, ' ');
  HubAnswer& answer = hub_answers_[(text * 0x9E3779B97F4A7C15ull) >> 59];
  if (!answer.known || answer.text != text) answer = HubAnswer{text, true, FindHub(settings_, hub) != nullptr};
  return answer.configured;
}

void RunRecorder::Keep(const MailRun& run) {
  if (static_cast<int>(run.exported) + run.imported < settings_.MinMessages) return;
  if (newest_.empty() || !Configured(run.hub)) return;
  RunEntry& entry = newest_[next_];
  Store(entry.Hub, run.hub);
  Store(entry.Date, run.date);
  Store(entry.Time, run.time);
  entry.Exported = run.exported;
  entry.Imported = run.imported;
  next_ = next_ + 1 == newest_.size() ? 0 : next_ + 1;
  ++waiting_;
}

}  // namespace velmox
