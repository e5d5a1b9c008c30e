#include "log/run_table.h"

#include <algorithm>

#include "config/text.h"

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

void RunRecorder::RecordRun(std::string_view hub, std::string_view date, std::string_view time,
                            std::int16_t exported, std::int16_t imported) {
  if (TrimSpaces(hub).empty()) return;
  condensed_.WriteRun(date, time, hub, imported, exported);
  if (static_cast<int>(exported) + imported < settings_.MinMessages) return;
  if (FindHub(settings_, hub) < 0 || table_.empty()) return;
  std::move_backward(table_.begin(), table_.end() - 1, table_.end());
  RunEntry& entry = table_.front();
  Store(entry.Hub, hub);
  Store(entry.Date, date);
  Store(entry.Time, time);
  entry.Exported = exported;
  entry.Imported = imported;
}

}  // namespace velmox
