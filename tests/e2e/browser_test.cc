// velmox-view --html in a real browser: headless Chromium lays out the page
// made of the example bulletin, and a checking page around it reads back the
// rows, their width and the computed colours of chosen cells.  Skips, saying
// so, where no Chromium is installed.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using velmox::test::Process;
using velmox::test::ProcessOutcome;
using velmox::test::ReadWholeFile;
using velmox::test::WriteWholeFile;

std::string FindChromium() { return velmox::test::FindProgram({"chromium", "chromium-browser", "google-chrome"}); }

// Reads the page in a frame and writes what it finds into #result, a line
// each: "row N TEXT", "rows N", "width ROW-WIDTH PROBE-WIDTH", "overflow N",
// "cell NAME COLOUR BACKGROUND".
const char kCheckingPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<iframe id="page" src="page.html" style="width:1200px;height:800px"></iframe>
<pre id="result">not loaded</pre>
<script>
document.getElementById('page').onload = () => {
  const doc = document.getElementById('page').contentDocument;
  const grid = doc.querySelector('.velmox-bulletin');
  const rows = Array.from(grid.children);
  const out = [];
  rows.forEach((row, i) => out.push('row ' + i + ' ' + row.textContent));
  out.push('rows ' + rows.length);
  const probe = doc.createElement('span');
  probe.textContent = '0'.repeat(80);
  grid.appendChild(probe);
  out.push('width ' + rows[0].getBoundingClientRect().width + ' ' + probe.getBoundingClientRect().width);
  grid.removeChild(probe);
  // A row that runs over its 80 columns, or wraps and so is higher than the
  // first, or leaves a gap to the next.
  const height = rows[0].getBoundingClientRect().height;
  out.push('overflow ' + rows.filter((r, i) => r.scrollWidth > r.clientWidth + 1 ||
      Math.abs(r.getBoundingClientRect().height - height) > 0.5 ||
      (i > 0 && Math.abs(r.getBoundingClientRect().top - rows[i - 1].getBoundingClientRect().bottom) > 0.5)).length);
  const cell = (name, r, c) => {
    let n = 0;
    for (const span of (rows[r] ? rows[r].children : [])) {
      const length = Array.from(span.textContent).length;
      if (c < n + length) {
        const style = doc.defaultView.getComputedStyle(span);
        out.push('cell ' + name + ' ' + style.color.replace(/ /g, '') + ' ' + style.backgroundColor.replace(/ /g, ''));
        return;
      }
      n += length;
    }
    out.push('cell ' + name + ' missing');
  };
  cell('title', 0, 40);
  cell('hub-row', 4, 5);
  cell('lit-edge', 1, 5);
  cell('shaded-edge', 17, 5);
  document.getElementById('result').textContent = out.join('\n');
};
</script></body></html>
)";

// The page in a frame as narrow as a phone's screen: how far it scrolls
// sideways ("sideways N", in pixels), and whether the grid's right edge is on
// the screen ("fits 1").
const char kPhonePage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin:0">
<iframe id="page" src="page.html" style="width:390px;height:800px;border:0"></iframe>
<pre id="result">not loaded</pre>
<script>
document.getElementById('page').onload = () => {
  const doc = document.getElementById('page').contentDocument;
  const screen = doc.documentElement;
  const grid = doc.querySelector('.velmox-bulletin');
  document.getElementById('result').textContent = 'sideways ' + (screen.scrollWidth - screen.clientWidth) +
      '\nfits ' + (grid.getBoundingClientRect().right <= screen.clientWidth + 0.5 ? 1 : 0);
};
</script></body></html>
)";

std::string Unescape(std::string text) {
  for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

class BrowserTest : public velmox::test::ScratchDirectoryTest {
 protected:
  // What the checking page found, by the first word of each line.
  std::multimap<std::string, std::string> Render(const std::string& chromium, const char* checking = kCheckingPage) {
    WriteWholeFile(dir_ / "check.html", checking);
    std::vector<std::string> arguments{"--headless",
                                       "--disable-gpu",
                                       "--disable-quic",
                                       "--no-first-run",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--user-data-dir=" + (dir_ / "profile").string(),
                                       "--allow-file-access-from-files",
                                       "--virtual-time-budget=10000",
                                       "--dump-dom",
                                       "file://" + (dir_ / "check.html").string()};
    // Chromium will not start as root without it; the users' runs are not root.
    if (::geteuid() == 0) arguments.insert(arguments.begin(), "--no-sandbox");
    ProcessOutcome run = Process(chromium, dir_, arguments).Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    std::string dom = run.out;
    std::size_t start = dom.find("<pre id=\"result\">");
    std::size_t end = dom.find("</pre>", start);
    std::multimap<std::string, std::string> found;
    if (start == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << "no result in the page:\n" << dom.substr(0, 2000) << run.err;
      return found;
    }
    std::stringstream lines(Unescape(dom.substr(start + 17, end - start - 17)));
    for (std::string line; std::getline(lines, line);) {
      std::size_t space = line.find(' ');
      found.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return found;
  }
};

// The plain text of velmox-view's rows: its output without the colour codes.
std::vector<std::string> PreviewRows(const std::string& bulletin_file) {
  std::string shown = Process(VELMOX_VIEW_BINARY, fs::current_path(), {bulletin_file}).Wait().out;
  std::vector<std::string> rows{""};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\x1b') {
      i = shown.find('m', i);
      continue;
    }
    if (shown[i] == '\n') {
      rows.emplace_back();
    } else {
      rows.back() += shown[i];
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

TEST_F(BrowserTest, TheExampleBulletinAsAWebPage) {
  std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH: the page is not checked in a browser here";
  fs::path bulletin = velmox::test::Example("expected/bulletin.pcb");
  ProcessOutcome page = Process(VELMOX_VIEW_BINARY, dir_, {"--html", bulletin.string()}).Wait();
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out.find("<script"), std::string::npos) << "no script";
  EXPECT_EQ(page.out.find("src="), std::string::npos) << "no other file";
  EXPECT_NE(page.out.find("<title>Recent Mail Network Runs</title>"), std::string::npos);
  WriteWholeFile(dir_ / "page.html", page.out);

  std::multimap<std::string, std::string> found = Render(chromium);
  std::vector<std::string> expected = PreviewRows(bulletin.string());
  ASSERT_EQ(found.count("rows"), 1u);
  EXPECT_EQ(found.find("rows")->second, std::to_string(expected.size()));
  std::vector<std::string> rows;
  for (auto [it, end] = found.equal_range("row"); it != end; ++it) rows.push_back(it->second);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string text = rows[i].substr(rows[i].find(' ') + 1);
    ASSERT_LT(i, expected.size());
    EXPECT_EQ(text, expected[i]) << "row " << i;
  }
  // 80 columns: a row is as wide as 80 characters of the font, and no row
  // runs over or wraps.
  std::stringstream width(found.find("width")->second);
  double row_width = 0, probe_width = 0;
  width >> row_width >> probe_width;
  EXPECT_NEAR(row_width, probe_width, 1.0);
  EXPECT_EQ(found.find("overflow")->second, "0");
  // The colours the @X codes name: the title BrightWhite on Black (@X0F), the
  // first run row's River Valley Net in Yellow (@X0E), the lit edge
  // BrightWhite (@X0F), the shaded edge Gray (@X08).
  std::map<std::string, std::string> cells;
  for (auto [it, end] = found.equal_range("cell"); it != end; ++it) {
    cells[it->second.substr(0, it->second.find(' '))] = it->second.substr(it->second.find(' ') + 1);
  }
  EXPECT_EQ(cells["title"], "rgb(255,255,255) rgb(0,0,0)");
  EXPECT_EQ(cells["hub-row"], "rgb(255,255,85) rgb(0,0,0)");
  EXPECT_EQ(cells["lit-edge"], "rgb(255,255,255) rgb(0,0,0)");
  EXPECT_EQ(cells["shaded-edge"], "rgb(85,85,85) rgb(0,0,0)");
}

// On a phone the 80 columns shrink to the screen's width: nothing to scroll
// sideways.
TEST_F(BrowserTest, OnAPhoneThePageFitsTheScreen) {
  std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH: the page is not checked in a browser here";
  fs::path bulletin = fs::path(VELMOX_SOURCE_DIR) / "examples/expected/bulletin.pcb";
  ProcessOutcome page = Process(VELMOX_VIEW_BINARY, dir_, {"--html", bulletin.string()}).Wait();
  ASSERT_EQ(page.status, 0) << page.err;
  WriteWholeFile(dir_ / "page.html", page.out);
  std::multimap<std::string, std::string> found = Render(chromium, kPhonePage);
  ASSERT_EQ(found.count("sideways"), 1u);
  EXPECT_LE(std::stoi(found.find("sideways")->second), 0);
  EXPECT_EQ(found.find("fits")->second, "1");
}

TEST_F(BrowserTest, HostileTextComesOutEscaped) {
  WriteWholeFile(dir_ / "hostile.pcb", "@X0F<script>alert('x')</script> & \"quoted\"\r\n");
  ProcessOutcome page = Process(VELMOX_VIEW_BINARY, dir_, {"--html", "--title", "<b>&", "hostile.pcb"}).Wait();
  ASSERT_EQ(page.status, 0);
  EXPECT_EQ(page.out.find("<script>"), std::string::npos);
  EXPECT_NE(page.out.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;quoted&quot;"),
            std::string::npos);
  EXPECT_NE(page.out.find("<title>&lt;b&gt;&amp;</title>"), std::string::npos);
  std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH: the page is not checked in a browser here";
  WriteWholeFile(dir_ / "page.html", page.out);
  std::multimap<std::string, std::string> found = Render(chromium);
  ASSERT_EQ(found.count("row"), 1u) << ReadWholeFile(dir_ / "page.html");
  EXPECT_EQ(found.find("row")->second, "0 <script>alert('x')</script> & \"quoted\"");
}

TEST_F(BrowserTest, TheStyleSheetAlone) {
  ProcessOutcome css = Process(VELMOX_VIEW_BINARY, dir_, {"--css"}).Wait();
  ASSERT_EQ(css.status, 0);
  EXPECT_NE(css.out.find(".velmox-bulletin .f15 { color: #ffffff; }"), std::string::npos);
  EXPECT_NE(css.out.find(".velmox-bulletin .b1 { background: #0000aa; }"), std::string::npos);
  EXPECT_EQ(css.out.find('<'), std::string::npos);
}

// velmox-report --html: what the page says in a browser, a line each:
// "charset C", "viewport CONTENT", "scripts N", "overflow N" (the page wider
// than its frame), "charts N", per chart "axis VIEWBOX FIRST LAST" and "top N
// HEIGHT-PX", and per hub "hub H TITLE", per bar pair of its chart "bar H
// PERIOD IMPORTED-PX EXPORTED-PX" and per row of its table "row H PERIOD
// IMPORTED EXPORTED".
const char kReportCheckingPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<iframe id="page" src="page.html" style="width:800px;height:600px"></iframe>
<pre id="result">not loaded</pre>
<script>
document.getElementById('page').onload = () => {
  const doc = document.getElementById('page').contentDocument;
  const out = [];
  out.push('charset ' + doc.characterSet);
  const viewport = doc.querySelector('meta[name=viewport]');
  out.push('viewport ' + (viewport ? viewport.content : 'none'));
  out.push('scripts ' + doc.scripts.length);
  out.push('overflow ' + (doc.documentElement.scrollWidth > doc.documentElement.clientWidth ? 1 : 0));
  const charts = doc.querySelectorAll('svg.chart');
  out.push('charts ' + charts.length);
  charts.forEach((svg) => {
    const axis = svg.nextElementSibling.querySelectorAll('span');
    out.push('axis ' + svg.getAttribute('viewBox').replace(/ /g, '_') + ' ' + axis[0].textContent + ' ' +
             axis[1].textContent);
    out.push('top ' + svg.previousElementSibling.textContent.match(/\d+/)[0] + ' ' +
             svg.getBoundingClientRect().height + ' ' + svg.getAttribute('role') + ' ' +
             (svg.querySelector(':scope > title') ? 'titled' : 'untitled'));
  });
  doc.querySelectorAll('section.hub').forEach((section, h) => {
    out.push('hub ' + h + ' ' + section.querySelector('h2').textContent);
    section.querySelectorAll('svg g').forEach((g) => {
      const height = (kind) => {
        const rect = g.querySelector('rect.' + kind);
        return rect ? rect.getBoundingClientRect().height : 0;
      };
      out.push('bar ' + h + ' ' + g.querySelector('title').textContent.split(':')[0] + ' ' + height('imported') +
               ' ' + height('exported'));
    });
    section.querySelectorAll('tr').forEach((tr, i) => {
      const cells = tr.querySelectorAll('td');
      if (i > 0 && /^\d{4}-/.test(cells[0].textContent)) {
        out.push('row ' + h + ' ' + cells[0].textContent + ' ' + cells[2].textContent + ' ' + cells[3].textContent);
      }
    });
  });
  document.getElementById('result').textContent = out.join('\n');
};
</script></body></html>
)";

// The example's report as a page: a chart of all hubs together, then one a
// hub, all on the same time axis; the hubs' charts on one scale, whose top
// the page writes, so that each bar is as high as the table's count says.
TEST_F(BrowserTest, TheExampleReportAsAWebPage) {
  std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH: the report's page is not checked in a browser here";
  for (const char* name : {"VELMOX.INI", "sorvik.log"}) {
    velmox::test::CopyExample(name, dir_ / name);
  }
  ProcessOutcome page = Process(VELMOX_REPORT_BINARY, dir_, {"--html"}).Wait();
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out.find("<script"), std::string::npos) << "no script";
  EXPECT_EQ(page.out.find("src="), std::string::npos) << "no other file";
  EXPECT_EQ(page.out.find("href="), std::string::npos) << "no other file";
  WriteWholeFile(dir_ / "page.html", page.out);

  std::multimap<std::string, std::string> found = Render(chromium, kReportCheckingPage);
  EXPECT_EQ(found.find("charset")->second, "UTF-8");
  EXPECT_EQ(found.find("viewport")->second, "width=device-width, initial-scale=1");
  EXPECT_EQ(found.find("scripts")->second, "0");
  EXPECT_EQ(found.find("overflow")->second, "0");
  std::vector<std::string> hubs;
  for (auto [it, end] = found.equal_range("hub"); it != end; ++it) hubs.push_back(it->second);
  EXPECT_EQ(hubs, (std::vector<std::string>{"0 North Star Regional Hub (NORTHHUB)", "1 River Valley Net (RIVERNET)",
                                            "2 DOSNet International (DOSNET)", "3 CP/M Link (CPMLINK)",
                                            "4 FARAWAY (not in the INI file)"}));
  // One chart of all hubs and one a hub, every one on the same axis, with
  // its name for a screen reader.
  EXPECT_EQ(found.find("charts")->second, std::to_string(hubs.size() + 1));
  std::set<std::string> axes;
  for (auto [it, end] = found.equal_range("axis"); it != end; ++it) axes.insert(it->second);
  EXPECT_EQ(axes.size(), 1u) << "one time axis for every chart";
  std::vector<std::pair<double, double>> tops;  // the top written, the chart's height
  for (auto [it, end] = found.equal_range("top"); it != end; ++it) {
    std::stringstream fields(it->second);
    double top, height;
    std::string role, titled;
    fields >> top >> height >> role >> titled;
    EXPECT_EQ(role + " " + titled, "img titled");
    tops.push_back({top, height});
  }
  ASSERT_EQ(tops.size(), hubs.size() + 1);
  for (std::size_t i = 2; i < tops.size(); ++i) EXPECT_EQ(tops[i], tops[1]) << "one scale for every hub";
  const double top = tops[1].first, height = tops[1].second;
  ASSERT_GT(height, 50) << "the charts are to be seen";
  // Per hub and period: the bars' heights in pixels and the table's counts.
  std::map<std::string, std::map<std::string, std::pair<double, double>>> bars, rows;
  for (const char* kind : {"bar", "row"}) {
    for (auto [it, end] = found.equal_range(kind); it != end; ++it) {
      std::stringstream fields(it->second);
      std::string hub, period;
      double imported, exported;
      fields >> hub >> period >> imported >> exported;
      (std::string(kind) == "bar" ? bars : rows)[hub][period] = {imported, exported};
    }
  }
  double tallest = 0;
  for (const auto& [hub, periods] : rows) {
    for (const auto& [period, counts] : periods) {
      if (counts.first == 0 && counts.second == 0) {
        EXPECT_EQ(bars[hub].count(period), 0u) << "hub " << hub << " " << period << ": no bar for no message";
        continue;
      }
      ASSERT_EQ(bars[hub].count(period), 1u) << "hub " << hub << " " << period;
      auto [imported, exported] = bars[hub][period];
      EXPECT_NEAR(imported, counts.first / top * height, 1.0) << "hub " << hub << " " << period;
      EXPECT_NEAR(exported, counts.second / top * height, 1.0) << "hub " << hub << " " << period;
      tallest = std::max({tallest, imported, exported});
    }
  }
  EXPECT_NEAR(tallest, height, 1.0) << "the largest count of any hub fills its chart";
}

}  // namespace
