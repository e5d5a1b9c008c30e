#include "report/page.h"

#include <algorithm>
#include <tuple>

#include "report/formats.h"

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
    ".table { overflow-x: auto; }\n"
    "table { border-collapse: collapse; }\n"
    "th { color: #ffffff; font-weight: normal; text-align: left; border-bottom: 1px solid #555555; }\n"
    "th, td { padding: 0.1em 0.75em 0.1em 0; white-space: nowrap; }\n"
    "td.n, th.n { text-align: right; }\n"
    "tr.total td { color: #ffffff; border-top: 1px solid #555555; }\n"
    ".quiet { color: #ff5555; }\n";

// A shown text (UTF-8) with the characters HTML gives a meaning escaped.
std::string Html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

const char* PeriodHeading(PeriodKind kind) { return kind == PeriodKind::kDay ? "Day" : "Month"; }

// Each period a slot of 10 units: the imported bar, then the exported one.
void WriteChart(const History& history, const HubHistory& hub, ReportOutput& out) {
  std::int64_t most = 0;
  for (std::size_t i = 0; i < hub.period_count(); ++i) {
    PeriodCounts counts = hub.Period(i);
    most = std::max({most, counts.imported, counts.exported});
  }
  // The largest count fills the chart's 1000 units of height.
  constexpr std::int64_t kSlot = 10, kHeight = 1000;
  std::uint64_t slots = std::max<std::uint64_t>(hub.period_count(), 1);
  out << "<svg class=\"chart\" viewBox=\"0 0 " << slots * kSlot << ' ' << kHeight
      << "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"Messages imported and exported per "
      << (history.by == PeriodKind::kDay ? "day" : "month") << "\">\n";
  for (std::size_t i = 0; i < hub.period_count(); ++i) {
    const PeriodCounts counts = hub.Period(i);
    std::string period = PeriodName(hub.first_period + static_cast<std::int32_t>(i), history.by);
    out << "<g><title>" << period << ": " << counts.imported << " imported, " << counts.exported << " exported</title>";
    std::int64_t x = static_cast<std::int64_t>(i) * kSlot;
    for (auto [value, kind, offset] : {std::tuple{counts.imported, "imported", 1}, {counts.exported, "exported", 5}}) {
      std::int64_t height = most > 0 ? std::max<std::int64_t>(value, 0) * kHeight / most : 0;
      out << "<rect class=\"" << kind << "\" x=\"" << x + offset << "\" y=\"" << kHeight - height
          << "\" width=\"4\" height=\"" << height << "\"/>";
    }
    out << "</g>\n";
  }
  out << "</svg>\n<p class=\"axis\"><span>" << PeriodName(hub.first_period, history.by) << "</span><span>"
      << PeriodName(hub.last_period(), history.by) << "</span></p>\n";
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
  for (std::size_t i = 0; i < hub.period_count(); ++i) {
    const PeriodCounts counts = hub.Period(i);
    std::int32_t period = hub.first_period + static_cast<std::int32_t>(i);
    out << "<tr>";
    Cell(out, PeriodName(period, by));
    CountCells(out, counts.runs, counts.imported, counts.exported);
    Cell(out, Html(StampText(period, by, counts.first)));
    Cell(out, Html(StampText(period, by, counts.last)));
    out << "</tr>\n";
  }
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
  for (const HubHistory& hub : history.hubs) {
    if (hub.total.runs == 0) continue;
    out << "<section class=\"hub\">\n<h2>" << Html(HubHeading(hub)) << "</h2>\n";
    if (hub.period_count() > 0) WriteChart(history, hub, out);
    WriteTable(history, hub, out);
    out << "</section>\n";
  }
  out << "<h2>All hubs</h2>\n<div class=\"table\"><table>\n"
         "<tr><th class=\"n\">Runs</th><th class=\"n\">Imported</th><th class=\"n\">Exported</th>"
         "<th class=\"n\">Undated runs</th></tr>\n<tr>";
  CountCells(out, history.total.runs, history.total.imported, history.total.exported);
  Cell(out, std::to_string(history.undated.runs), true);
  out << "</tr>\n</table></div>\n";
  if (std::any_of(history.hubs.begin(), history.hubs.end(), [](const HubHistory& h) { return h.configured; })) {
    out << "<h2>Last run of each hub</h2>\n<div class=\"table\"><table>\n";
    for (const HubHistory& hub : history.hubs) {
      if (!hub.configured) continue;
      out << "<tr>";
      Cell(out, Html(ShownText(hub.Label())));
      if (hub.last_day) {
        Cell(out, Html(LastRunText(hub)));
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
