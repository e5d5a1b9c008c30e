#include "log/run_table.h"

#include <algorithm>

#include "text/text.h"

namespace velmox {

namespace {

template <std::size_t N>
void Store(std::array<char, N>& field, std::string_view text) {
  field.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), N), field.begin());
}

}  // namespace

bool RunEntry::empty() const { return TrimSpaces(hub()).empty(); }

RunTable SetUpRunTable(std::int16_t num_runs) { return RunTable(num_runs > 0 ? static_cast<std::size_t>(num_runs) : 0); }

void RunRecorder::RecordRun(const MailRun& run) {
  if (TrimSpaces(run.hub).empty()) return;
  condensed_.WriteRun(run);
  Keep(run);
}

void RunRecorder::RunOpened(std::uint64_t start) {
  last_opened_ = start;
  at_last_opened_ = condensed_.Here();
}

void RunRecorder::RecordOpenRun(const MailRun& run) {
  if (TrimSpaces(run.hub).empty()) return;
  condensed_.DiscardFrom(at_last_opened_);
  open_run_start_ = last_opened_;
  Keep(run);
}

void RunRecorder::Keep(const MailRun& run) {
  if (static_cast<int>(run.exported) + run.imported < settings_.MinMessages) return;
  if (FindHub(settings_, run.hub) == nullptr || table_.empty()) return;
  std::move_backward(table_.begin(), table_.end() - 1, table_.end());
  RunEntry& entry = table_.front();
  Store(entry.Hub, run.hub);
  Store(entry.Date, run.date);
  Store(entry.Time, run.time);
  entry.Exported = run.exported;
  entry.Imported = run.imported;
}

}  // namespace velmox
