#include "report/page.h"

#include <algorithm>
#include <tuple>

#include "report/formats.h"
#include "text/html_escape.h"

namespace velmox {

namespace {

// The PC palette's colours the page uses, as the bulletin's page has them.
constexpr char kStyle[] =
    "body { margin: 1em; background: #000000; color: #aaaaaa;\n"
    "  font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", \"Noto Sans Mono\", monospace; font-size: 16px; }\n"
    "h1 { color: #ffffff; font-size: 1.25em; font-weight: normal; }\n"
    "h2 { color: #55ffff; font-size: 1em; font-weight: normal; margin: 1.5em 0 0.5em; }\n"
    ".imported { fill: #55ff55; color: #55ff55; }\n"
    ".exported { fill: #ffff55; color: #ffff55; }\n"
    "svg.chart { display: block; width: 100%; max-width: 60em; height: 8em; border-bottom: 1px solid #555555; }\n"
    ".axis { display: flex; justify-content: space-between; max-width: 60em; margin: 0.25em 0 0.75em; "
    "color: #555555; }\n"
    ".scale { max-width: 60em; margin: 0 0 0.25em; color: #555555; }\n"
    ".side { display: flex; flex-wrap: wrap; gap: 1em 2em; align-items: flex-start; }\n"
    ".side > .chart-box { flex: 1 1 24em; max-width: 40em; }\n"
    ".table { overflow-x: auto; }\n"
    "table { border-collapse: collapse; }\n"
    "th { color: #ffffff; font-weight: normal; text-align: left; border-bottom: 1px solid #555555; }\n"
    "th, td { padding: 0.1em 0.75em 0.1em 0; white-space: nowrap; }\n"
    "td.n, th.n { text-align: right; }\n"
    "tr.total td { color: #ffffff; border-top: 1px solid #555555; }\n"
    ".quiet { color: #ff5555; }\n";

std::string Html(std::string_view text) { return HtmlEscaped(text); }

const char* PeriodHeading(PeriodKind kind) { return kind == PeriodKind::kDay ? "Day" : "Month"; }

// Every chart of the page has the same time axis, the report's first period
// to its last, each period a slot of 10 units: the imported bar, then the
// exported one.  A bar's height is its count over the scale's top, which
// fills the chart's 1000 units.
struct Axis {
  PeriodKind by = PeriodKind::kDay;
  std::int32_t first = 0, last = 0;
};

constexpr std::int64_t kSlot = 10, kHeight = 1000;

const char* PeriodWordOf(PeriodKind kind) { return kind == PeriodKind::kDay ? "day" : "month"; }

void ChartStart(const Axis& axis, std::int64_t top, const std::string& what, ReportOutput& out) {
  std::int64_t slots = std::int64_t{axis.last} - axis.first + 1;
  out << "<p class=\"scale\">top: " << top << (top == 1 ? " message" : " messages") << "</p>\n"
      << "<svg class=\"chart\" viewBox=\"0 0 " << slots * kSlot << ' ' << kHeight
      << "\" preserveAspectRatio=\"none\" role=\"img\">\n<title>" << what << " per " << PeriodWordOf(axis.by) << ", "
      << PeriodName(axis.first, axis.by) << " to " << PeriodName(axis.last, axis.by) << "; the top is " << top
      << (top == 1 ? " message" : " messages") << "</title>\n";
}

// One period's two bars (none for a period without messages).
void Bars(const Axis& axis, std::int64_t top, std::int32_t period, std::int64_t imported, std::int64_t exported,
          ReportOutput& out) {
  if (imported <= 0 && exported <= 0) return;
  out << "<g><title>" << PeriodName(period, axis.by) << ": " << imported << " imported, " << exported
      << " exported</title>";
  std::int64_t x = (std::int64_t{period} - axis.first) * kSlot;
  for (auto [value, kind, offset] : {std::tuple{imported, "imported", 1}, {exported, "exported", 5}}) {
    if (value <= 0) continue;
    // However small, a count shows: a bar at least one unit high.
    std::int64_t height = std::max<std::int64_t>(value * kHeight / top, 1);
    out << "<rect class=\"" << kind << "\" x=\"" << x + offset << "\" y=\"" << kHeight - height
        << "\" width=\"4\" height=\"" << height << "\"/>";
  }
  out << "</g>\n";
}

void ChartEnd(const Axis& axis, ReportOutput& out) {
  out << "</svg>\n<p class=\"axis\"><span>" << PeriodName(axis.first, axis.by) << "</span><span>"
      << PeriodName(axis.last, axis.by) << "</span></p>\n";
}

// The largest count a hub has in one period: the hubs' charts' common top.
std::int64_t HubTop(const History& history) {
  std::int64_t most = 0;
  for (const HubHistory& hub : history.hubs) {
    for (const PeriodEntry& entry : hub.periods) {
      PeriodCounts counts = hub.Counts(entry);
      most = std::max({most, counts.imported, counts.exported});
    }
  }
  return most;
}

void WriteHubChart(const Axis& axis, std::int64_t top, const HubHistory& hub, ReportOutput& out) {
  ChartStart(axis, top, "Messages imported and exported", out);
  for (const PeriodEntry& entry : hub.periods) {
    PeriodCounts counts = hub.Counts(entry);
    Bars(axis, top, entry.period, counts.imported, counts.exported, out);
  }
  ChartEnd(axis, out);
}

void WriteAllHubsChart(const Axis& axis, const History& history, ReportOutput& out) {
  std::int64_t top = 0;
  for (const auto& [period, totals] : history.all_periods) top = std::max({top, totals.imported, totals.exported});
  ChartStart(axis, top, "Messages imported and exported by all hubs together", out);
  for (const auto& [period, totals] : history.all_periods) {
    Bars(axis, top, period, totals.imported, totals.exported, out);
  }
  ChartEnd(axis, out);
}

void Cell(ReportOutput& out, std::string_view text, bool number = false) {
  out << (number ? "<td class=\"n\">" : "<td>") << text << "</td>";
}

void CountCells(ReportOutput& out, std::uint64_t runs, std::int64_t imported, std::int64_t exported) {
  Cell(out, std::to_string(runs), true);
  Cell(out, std::to_string(imported), true);
  Cell(out, std::to_string(exported), true);
}

void WriteTable(const History& history, const HubHistory& hub, ReportOutput& out) {
  const PeriodKind by = history.by;
  out << "<div class=\"table\"><table>\n<tr><th>" << PeriodHeading(by)
      << "</th><th class=\"n\">Runs</th><th class=\"n\">Imported</th><th class=\"n\">Exported</th>"
         "<th>First</th><th>Last</th></tr>\n";
  hub.ForEachPeriod([&](std::int32_t period, const PeriodCounts& counts) {
    out << "<tr>";
    Cell(out, PeriodName(period, by));
    CountCells(out, counts.runs, counts.imported, counts.exported);
    Cell(out, Html(StampText(period, by, counts.first, StampForm::kLog)));
    Cell(out, Html(StampText(period, by, counts.last, StampForm::kLog)));
    out << "</tr>\n";
  });
  if (hub.undated.runs > 0) {
    out << "<tr>";
    Cell(out, "undated");
    CountCells(out, hub.undated.runs, hub.undated.imported, hub.undated.exported);
    Cell(out, Html(ShownText(hub.first_undated)));
    Cell(out, Html(ShownText(hub.last_undated)));
    out << "</tr>\n";
  }
  out << "<tr class=\"total\">";
  Cell(out, "Total");
  CountCells(out, hub.total.runs, hub.total.imported, hub.total.exported);
  out << "<td></td><td></td></tr>\n</table></div>\n";
}

// The hubs side by side: each one's runs, messages and newest run, and all
// of them together.
void WriteHubsTable(const History& history, ReportOutput& out) {
  out << "<div class=\"table\"><table>\n<tr><th>Hub</th><th class=\"n\">Runs</th><th class=\"n\">Imported</th>"
         "<th class=\"n\">Exported</th><th>Last run</th></tr>\n";
  for (const HubHistory& hub : history.hubs) {
    if (hub.total.runs == 0) continue;
    out << "<tr>";
    Cell(out, Html(ShownText(hub.Label())));
    CountCells(out, hub.total.runs, hub.total.imported, hub.total.exported);
    Cell(out, Html(LastRunText(hub, StampForm::kLog)));
    out << "</tr>\n";
  }
  out << "<tr class=\"total\">";
  Cell(out, "All hubs");
  CountCells(out, history.total.runs, history.total.imported, history.total.exported);
  out << "<td>";
  if (history.undated.runs > 0) {
    out << history.undated.runs << (history.undated.runs == 1 ? " run" : " runs")
        << " with a date that is no real date";
  }
  out << "</td></tr>\n</table></div>\n";
}

}  // namespace

void WriteReportPage(const History& history, ReportOutput& out) {
  const PeriodKind by = history.by;
  std::string title = by == PeriodKind::kDay ? "Mail runs per day" : "Mail runs per month";
  if (history.HasPeriods()) {
    title += ", " + PeriodName(history.FirstPeriod(), by) + " to " + PeriodName(history.LastPeriod(), by);
  }
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
      << title << "</title>\n<style>\n"
      << kStyle << "</style>\n</head>\n<body>\n<h1>" << title
      << "</h1>\n<p><span class=\"imported\">\xE2\x96\x88</span> imported "
         "<span class=\"exported\">\xE2\x96\x88</span> exported</p>\n";
  Axis axis;
  axis.by = by;
  if (history.HasPeriods()) {
    axis.first = history.FirstPeriod();
    axis.last = history.LastPeriod();
  }
  out << "<section class=\"all\">\n<h2>All hubs</h2>\n<div class=\"side\">\n";
  if (history.HasPeriods()) {
    out << "<div class=\"chart-box\">\n";
    WriteAllHubsChart(axis, history, out);
    out << "</div>\n";
  }
  WriteHubsTable(history, out);
  out << "</div>\n</section>\n";
  const std::int64_t top = HubTop(history);
  for (const HubHistory& hub : history.hubs) {
    if (hub.total.runs == 0) continue;
    out << "<section class=\"hub\">\n<h2>" << Html(HubHeading(hub)) << "</h2>\n";
    if (hub.has_periods()) WriteHubChart(axis, top, hub, out);
    WriteTable(history, hub, out);
    out << "</section>\n";
  }
  if (std::any_of(history.hubs.begin(), history.hubs.end(), [](const HubHistory& h) { return h.configured; })) {
    out << "<h2>Last run of each hub</h2>\n<div class=\"table\"><table>\n";
    for (const HubHistory& hub : history.hubs) {
      if (!hub.configured) continue;
      out << "<tr>";
      Cell(out, Html(ShownText(hub.Label())));
      if (hub.last_day) {
        Cell(out, Html(LastRunText(hub, StampForm::kLog)));
        std::optional<std::int32_t> quiet = history.DaysQuiet(hub);
        if (quiet && *quiet > kQuietAfterDays) {
          out << "<td class=\"quiet\">quiet for " << std::int64_t{*quiet} << " days</td>";
        } else {
          out << "<td></td>";
        }
      } else {
        Cell(out, hub.total.runs > 0 ? "only runs with a date that is no real date" : "no runs");
        out << "<td></td>";
      }
      out << "</tr>\n";
    }
    out << "</table></div>\n";
  }
  out << "</body>\n</html>\n";
  out.Flush();
}

}  // namespace velmox
