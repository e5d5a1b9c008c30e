// A report of the log's history as one self-contained web page (no script,
// no other file, valid UTF-8), in the style of the bulletin's page: per hub
// an inline SVG bar chart of the messages imported and exported per period
// and the table of its periods, then the totals and each configured hub's
// last run.
#ifndef VELMOX_REPORT_PAGE_H_
#define VELMOX_REPORT_PAGE_H_

#include "report/history.h"
#include "report/output.h"

namespace velmox {

void WriteReportPage(const History& history, ReportOutput& out);

}  // namespace velmox

#endif  // VELMOX_REPORT_PAGE_H_
