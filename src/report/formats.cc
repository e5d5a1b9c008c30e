#include "report/formats.h"

#include <algorithm>
#include <charconv>

#include "text/cp437.h"

namespace velmox {

std::string ShownText(std::string_view cp437) {
  std::string utf8;
  utf8.reserve(cp437.size());
  for (char c : cp437) {
    unsigned char byte = static_cast<unsigned char>(c);
    // A NUL never reaches a text (the reader drops it); were it there, a
    // space.
    if (byte == 0) {
      utf8 += ' ';
    } else {
      AppendCp437AsUtf8(byte, utf8);
    }
  }
  return utf8;
}

std::string HubHeading(const HubHistory& hub) {
  if (!hub.configured) return ShownText(hub.token) + " (not in the INI file)";
  if (hub.text.empty()) return ShownText(hub.token);
  return ShownText(hub.text) + " (" + ShownText(hub.token) + ")";
}

namespace {

// A stamp of the period that starts on `first_day`.
void AppendStamp(std::string& out, const RunDate& first_day, const RunStamp& stamp, StampForm form) {
  if (stamp.empty()) return;
  RunDate date{first_day.year, first_day.month, stamp.day};
  if (form == StampForm::kLog) {
    AppendRunDate(out, date);
  } else {
    AppendPeriodName(out, date, PeriodKind::kDay);
  }
  out += ' ';
  for (char c : stamp.Time()) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;  // ASCII is its own UTF-8, as the times nearly always are
    } else {
      AppendCp437AsUtf8(byte, out);
    }
  }
}

}  // namespace

std::string StampText(std::int32_t period, PeriodKind kind, const RunStamp& stamp, StampForm form) {
  std::string text;
  AppendStamp(text, FirstDayOf(period, kind), stamp, form);
  return text;
}

std::string LastRunText(const HubHistory& hub, StampForm form) {
  if (!hub.last_day) return "";
  RunStamp stamp{static_cast<std::uint8_t>(DateOfDay(*hub.last_day).day), hub.last_time};
  return StampText(*hub.last_day, PeriodKind::kDay, stamp, form);
}

namespace {

const char* PeriodWord(PeriodKind kind) { return kind == PeriodKind::kDay ? "day" : "month"; }

// ---- The terminal's table ----

// One row: the period, the counts right-aligned, then the first and last
// runs; no spaces at its end.
void TableRow(ReportOutput& out, std::string_view period, const std::string& runs, const std::string& imported,
              const std::string& exported, std::string_view first, std::string_view last, std::size_t stamp_width) {
  std::string row = "  " + std::string(period);
  row.resize(std::max<std::size_t>(row.size(), 12), ' ');
  auto right = [&row](const std::string& number, std::size_t width) {
    row += ' ';
    row.append(number.size() < width ? width - number.size() : 0, ' ');
    row += number;
  };
  right(runs, 6);
  right(imported, 9);
  right(exported, 9);
  row += "  ";
  row += first;
  // Widths in characters: a stamp's characters are ASCII but for its time,
  // which holds what the log wrote.
  std::size_t shown = 0;
  for (unsigned char c : first) shown += (c & 0xC0) != 0x80;
  row.append(shown < stamp_width ? stamp_width - shown : 0, ' ');
  row += "  ";
  row += last;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  out << row << '\n';
}

std::string Number(std::uint64_t value) { return std::to_string(value); }
std::string Number(std::int64_t value) { return std::to_string(value); }

}  // namespace

void WriteReportTable(const History& history, ReportOutput& out) {
  const PeriodKind by = history.by;
  const std::size_t stamp_width = by == PeriodKind::kDay ? 5 : 14;
  out << "Mail runs per " << PeriodWord(by);
  if (history.HasPeriods()) {
    out << ", " << PeriodName(history.FirstPeriod(), by) << " to " << PeriodName(history.LastPeriod(), by);
  }
  out << '\n';
  auto first_of = [&](std::int32_t period, const RunStamp& stamp) {
    std::string text = StampText(period, by, stamp, StampForm::kLog);
    return by == PeriodKind::kDay && !text.empty() ? text.substr(9) : text;
  };
  for (const HubHistory& hub : history.hubs) {
    if (hub.total.runs == 0) continue;
    out << '\n' << HubHeading(hub) << '\n';
    TableRow(out, by == PeriodKind::kDay ? "Day" : "Month", "Runs", "Imported", "Exported", "First", "Last",
             stamp_width);
    hub.ForEachPeriod([&](std::int32_t period, const PeriodCounts& counts) {
      TableRow(out, PeriodName(period, by), Number(std::uint64_t{counts.runs}), Number(counts.imported),
               Number(counts.exported), first_of(period, counts.first), first_of(period, counts.last), stamp_width);
    });
    if (hub.undated.runs > 0) {
      TableRow(out, "undated", Number(hub.undated.runs), Number(hub.undated.imported), Number(hub.undated.exported),
               ShownText(hub.first_undated), ShownText(hub.last_undated), stamp_width);
    }
    TableRow(out, "Total", Number(hub.total.runs), Number(hub.total.imported), Number(hub.total.exported), "", "",
             stamp_width);
  }
  out << "\nAll hubs: " << history.total.runs << (history.total.runs == 1 ? " run, " : " runs, ")
      << history.total.imported << " imported, " << history.total.exported << " exported";
  if (history.undated.runs > 0) {
    out << "; " << history.undated.runs << (history.undated.runs == 1 ? " run" : " runs")
        << " with a date that is no real date";
  }
  out << '\n';

  bool any_configured = false;
  std::size_t width = 0;
  for (const HubHistory& hub : history.hubs) {
    if (!hub.configured) continue;
    any_configured = true;
    width = std::max(width, hub.Label().size());
  }
  if (!any_configured) {
    out.Flush();
    return;
  }
  out << "\nLast run of each hub\n";
  for (const HubHistory& hub : history.hubs) {
    if (!hub.configured) continue;
    std::string row = "  " + ShownText(hub.Label()) + std::string(width - hub.Label().size(), ' ') + "  ";
    if (hub.last_day) {
      row += LastRunText(hub, StampForm::kLog);
      std::optional<std::int32_t> quiet = history.DaysQuiet(hub);
      if (quiet && *quiet > kQuietAfterDays) row += "  quiet for " + std::to_string(*quiet) + " days";
    } else if (hub.total.runs > 0) {
      row += "only runs with a date that is no real date";
    } else {
      row += "no runs";
    }
    out << row << '\n';
  }
  out.Flush();
}

// ---- CSV ----

namespace {

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote or a
// line end (none of which a shown text's control glyphs are).
void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

void WriteReportCsv(const History& history, ReportOutput& out) {
  const PeriodKind by = history.by;
  out << "hub,text,period,runs,imported,exported,first_run,last_run\r\n";
  std::string row, stamp;
  auto number = [&row](auto value) {
    char digits[24];
    row.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    row += ',';
  };
  // The log's time text may hold anything, a comma or a quote among it.
  auto stamp_field = [&](const RunDate& first_day, const RunStamp& run) {
    stamp.clear();
    AppendStamp(stamp, first_day, run, StampForm::kIso);
    AppendCsvField(row, stamp);
  };
  for (const HubHistory& hub : history.hubs) {
    std::string names;
    AppendCsvField(names, ShownText(hub.token));
    names += ',';
    AppendCsvField(names, ShownText(hub.text));
    names += ',';
    hub.ForEachPeriod([&](std::int32_t period, const PeriodCounts& counts) {
      row = names;
      RunDate first_day = FirstDayOf(period, by);
      AppendPeriodName(row, first_day, by);
      row += ',';
      number(counts.runs);
      number(counts.imported);
      number(counts.exported);
      stamp_field(first_day, counts.first);
      row += ',';
      stamp_field(first_day, counts.last);
      row += "\r\n";
      out << row;
    });
    if (hub.undated.runs > 0) {
      row = names + "undated,";
      number(hub.undated.runs);
      number(hub.undated.imported);
      number(hub.undated.exported);
      AppendCsvField(row, ShownText(hub.first_undated));
      row += ',';
      AppendCsvField(row, ShownText(hub.last_undated));
      row += "\r\n";
      out << row;
    }
  }
  out.Flush();
}

// ---- JSON ----

namespace {

std::string JsonString(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (char c : utf8) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\u00";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

void JsonCounts(ReportOutput& out, std::uint64_t runs, std::int64_t imported, std::int64_t exported) {
  out << "\"runs\": " << runs << ", \"imported\": " << imported << ", \"exported\": " << exported;
}

void JsonNullable(ReportOutput& out, const std::string& text) {
  out << (text.empty() ? std::string("null") : JsonString(text));
}

}  // namespace

void WriteReportJson(const History& history, ReportOutput& out) {
  const PeriodKind by = history.by;
  out << "{\n  \"by\": \"" << PeriodWord(by) << "\",\n  \"periods\": [";
  if (history.HasPeriods()) {
    const char* separator = "\n";
    history.ForEachPeriod([&](std::int32_t period, const RunTotals& totals) {
      out << separator << "    {\"period\": \"" << PeriodName(period, by) << "\", ";
      JsonCounts(out, totals.runs, totals.imported, totals.exported);
      out << "}";
      separator = ",\n";
    });
    out << "\n  ";
  }
  out << "],\n  \"hubs\": [";
  const char* hub_separator = "\n";
  for (const HubHistory& hub : history.hubs) {
    out << hub_separator << "    {\"token\": " << JsonString(ShownText(hub.token)) << ", \"text\": ";
    JsonNullable(out, ShownText(hub.text));
    out << ", \"configured\": " << (hub.configured ? "true" : "false") << ", \"last_run\": ";
    JsonNullable(out, LastRunText(hub, StampForm::kIso));
    std::optional<std::int32_t> quiet = history.DaysQuiet(hub);
    out << ", \"days_quiet\": " << (quiet ? std::to_string(*quiet) : std::string("null")) << ",\n     \"periods\": [";
    const char* separator = "\n";
    hub.ForEachPeriod([&](std::int32_t period, const PeriodCounts& counts) {
      out << separator << "       {\"period\": \"" << PeriodName(period, by) << "\", ";
      JsonCounts(out, counts.runs, counts.imported, counts.exported);
      out << ", \"first_run\": ";
      JsonNullable(out, StampText(period, by, counts.first, StampForm::kIso));
      out << ", \"last_run\": ";
      JsonNullable(out, StampText(period, by, counts.last, StampForm::kIso));
      out << "}";
      separator = ",\n";
    });
    out << (hub.has_periods() ? "\n     " : "") << "],\n     \"undated\": {";
    JsonCounts(out, hub.undated.runs, hub.undated.imported, hub.undated.exported);
    out << ", \"first_run\": ";
    JsonNullable(out, ShownText(hub.first_undated));
    out << ", \"last_run\": ";
    JsonNullable(out, ShownText(hub.last_undated));
    out << "},\n     \"totals\": {";
    JsonCounts(out, hub.total.runs, hub.total.imported, hub.total.exported);
    out << "}}";
    hub_separator = ",\n";
  }
  out << (history.hubs.empty() ? "" : "\n  ") << "],\n  \"totals\": {";
  JsonCounts(out, history.total.runs, history.total.imported, history.total.exported);
  out << ", \"undated_runs\": " << history.undated.runs << "}\n}\n";
  out.Flush();
}

}  // namespace velmox
