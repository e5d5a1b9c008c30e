// A report of the log's history in the forms a sysop reads or feeds to a
// script: the terminal's table, CSV (RFC 4180) and JSON.  All of them UTF-8,
// the log's and the INI file's texts converted from code page 437.
#ifndef VELMOX_REPORT_FORMATS_H_
#define VELMOX_REPORT_FORMATS_H_

#include "report/history.h"
#include "report/output.h"

namespace velmox {

// Per hub a table of its periods (runs, imported, exported, the first and the
// last run), its undated runs and its total; then the totals of all hubs and
// each configured hub's last run, "quiet for N days" when it lies more than
// kQuietAfterDays before the log's newest run.
void WriteReportTable(const History& history, ReportOutput& out);

// A header row, then one row per hub and period (and per hub with undated
// runs, its "undated" row); lines end with CR LF.
void WriteReportCsv(const History& history, ReportOutput& out);

// One object: "by", "periods" (every period from the first to the last, the
// runs of all hubs in it), "hubs" (each with its periods, undated runs, totals
// and last run) and "totals".
void WriteReportJson(const History& history, ReportOutput& out);

// A hub's name in a report: "Text (TOKEN)", the token alone for a hub
// without a text, "TOKEN (not in the INI file)" for a hub the INI does not name.
std::string HubHeading(const HubHistory& hub);

// How a run's date and time are written: as the log writes them
// ("MM-DD-YY HH:MM", for the table and the page), or as the periods are
// ("YYYY-MM-DD HH:MM", for CSV and JSON).  The time is the log's text.
enum class StampForm { kLog, kIso };
std::string StampText(std::int32_t period, PeriodKind kind, const RunStamp& stamp, StampForm form);

// The date and time of a hub's newest dated run; empty when it has none.
std::string LastRunText(const HubHistory& hub, StampForm form);

}  // namespace velmox

#endif  // VELMOX_REPORT_FORMATS_H_
