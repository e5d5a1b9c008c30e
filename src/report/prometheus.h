// velmox-report --prometheus: each hub's newest run and counts in the text
// format of Prometheus, as node_exporter's textfile collector reads it.
#ifndef VELMOX_REPORT_PROMETHEUS_H_
#define VELMOX_REPORT_PROMETHEUS_H_

#include <string>
#include <string_view>

#include "report/check.h"
#include "report/history.h"
#include "report/output.h"

namespace velmox {

// A label's value as the exposition format writes it between its quotes:
// the token's code page 437 text as UTF-8 (a byte over 0x7F as such would
// make node_exporter refuse the whole file), \, " and a line feed escaped.
std::string PrometheusLabelValue(std::string_view token);

// The four metrics, each with its HELP and TYPE lines and one sample per
// watched hub, labelled hub="<TOKEN>", without timestamps:
// velmox_hub_last_run_timestamp_seconds (a hub without a dated run has none),
// velmox_hub_runs_total, velmox_hub_messages_imported_total and
// velmox_hub_messages_exported_total.
void WritePrometheus(const History& history, const UnixTimeOf& unix_time_of, ReportOutput& out);

}  // namespace velmox

#endif  // VELMOX_REPORT_PROMETHEUS_H_
