#include "report/prometheus.h"

#include <set>

#include "report/formats.h"

namespace velmox {

std::string PrometheusLabelValue(std::string_view token) {
  std::string value;
  for (char c : ShownText(token)) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '"': value += "\\\""; break;
      case '\n': value += "\\n"; break;
      default: value += c;
    }
  }
  return value;
}

void WritePrometheus(const History& history, const UnixTimeOf& unix_time_of, ReportOutput& out) {
  // Each series once: two tokens of one spelling are one hub.
  std::vector<std::pair<std::string, const HubHistory*>> hubs;
  std::set<std::string> seen;
  for (const HubHistory* hub : WatchedHubs(history, true)) {
    std::string label = PrometheusLabelValue(hub->token);
    if (seen.insert(label).second) hubs.emplace_back(std::move(label), hub);
  }
  struct Metric {
    const char* name;
    const char* type;
    const char* help;
  };
  const Metric metrics[] = {
      {"velmox_hub_last_run_timestamp_seconds", "gauge",
       "Start of the hub's newest mail run with a real date in the log, as Unix time."},
      {"velmox_hub_runs_total", "counter", "Mail runs of the hub in the log."},
      {"velmox_hub_messages_imported_total", "counter", "Messages imported in the hub's mail runs in the log."},
      {"velmox_hub_messages_exported_total", "counter", "Messages exported in the hub's mail runs in the log."},
  };
  for (std::size_t m = 0; m < std::size(metrics); ++m) {
    const Metric& metric = metrics[m];
    out << "# HELP " << metric.name << ' ' << metric.help << "\n# TYPE " << metric.name << ' ' << metric.type << '\n';
    for (const auto& [label, hub] : hubs) {
      std::int64_t value = 0;
      switch (m) {
        case 0: {
          std::optional<std::int64_t> last = LastRunSeconds(*hub, unix_time_of);
          if (!last) continue;
          value = *last;
          break;
        }
        case 1: value = static_cast<std::int64_t>(hub->total.runs); break;
        case 2: value = hub->total.imported; break;
        default: value = hub->total.exported; break;
      }
      out << metric.name << "{hub=\"" << label << "\"} " << value << '\n';
    }
  }
  out.Flush();
}

}  // namespace velmox
