/*
 * Builds the whole bulletin as one string in memory, then hands it to an AtomicFile in a single
 * write. FormatBulletin works from top to bottom: FirstLine, title bar, captions, the run rows
 * between two block lines, footer and LastLine. Rows and block lines both go through
 * AppendTableLine, so their separators line up. The column prefixes and the bar attributes must
 * both be built beforehand.
 */
#include "bulletin/bulletin.h"

#include <algorithm>

#include "platform/atomic_file.h"
#include "text/text.h"
#include "text/words.h"

namespace velmox {

namespace {

constexpr char kCrLf[] = "\r\n";
constexpr std::size_t kBarWidth = 79;
// How much of TitleText the title bar shows.
const std::size_t kLongestTitle = FindIniKey("Config", "TitleText")->shown;
constexpr std::size_t kNameWidth = 32;
constexpr std::string_view kLabel = "  Mail Network                         Date       Time   Imported  Exported ";

// A bar of 79 characters with `text` written over it from `start` (counted
// from 1), the bar keeping its length.
std::string Bar(char fill, std::string_view text, std::size_t start) {
  // `start` must lie between 1 and 80. The text replaces as many characters as it brings, so one
  // that runs past the right edge is cut: from start 70 there is room for 10.
  std::string bar = " " + std::string(kBarWidth - 1, fill);
  std::size_t room = kBarWidth - (start - 1);
  bar.replace(start - 1, std::min(text.size(), room), text.substr(0, room));
  return bar;
}

// A line of the table: the five cells between separators.
void AppendTableLine(std::string& out, const AttributeStrings& a, const Cells& cells, std::string_view name,
                     std::string_view date, std::string_view time, std::string_view imported,
                     std::string_view exported) {
  // A line is 79 columns wide when its cells take 33, 10, 7, 8 and 8: one space, 66 for the cells
  // and two for each of the six separators.
  out += a.HiAttr;
  out += ' ';
  for (auto [cell, text] : {std::pair<std::string_view, std::string_view>{cells.NetCell, name},
                            {cells.DateCell, date},
                            {cells.TimeCell, time},
                            {cells.ImpCell, imported},
                            {cells.ExpCell, exported}}) {
    out += a.Sep;
    out += cell;
    out += text;
  }
  out += a.Sep;
  out += a.ShAttr;
  out += kCrLf;
}

// The line above or below the run rows, drawn with one block character.
void AppendBarLine(std::string& out, const AttributeStrings& a, std::string_view colour, char block) {
  // The widths match the run rows: a space and kNameWidth, a date of 8 or a time of 5 between
  // spaces, and CountCell's 8.
  AppendTableLine(out, a, CellAttributes(a, colour), std::string(33, block), std::string(10, block),
                  std::string(7, block), std::string(8, block), std::string(8, block));
}

std::string CountCell(std::int16_t count) { return "  " + FormatCount(count) + "  "; }

}  // namespace

std::string FormatCount(std::int16_t count) {
  char text[4];
  StoreWord(static_cast<std::uint32_t>(CountWord(count, sizeof text)), text);
  return std::string(text, sizeof text);
}

std::string FormatBulletin(const Settings& s, const AttributeStrings& a, const RunTable& table,
                           std::string_view version, Progress& progress) {
  // No line end is added here, so the title bar continues this line unless FirstLine brings its
  // own.
  std::string out = s.FirstLine;

  std::string_view title = std::string_view(s.TitleText).substr(0, kLongestTitle);
  out += a.TitleAttr;
  out += Bar('\xC4', " " + std::string(title) + " ", 39 - title.size() / 2);
  out += kCrLf;

  out += a.HiAttr + " " + std::string(78, '\xDC') + a.ShAttr + kCrLf;
  out += a.HiAttr + " " + a.BarHiAttr + "\xDD" + a.LabelAttr + std::string(kLabel) + a.BarShAttr + "\xDE" + a.ShAttr +
         kCrLf;

  AppendBarLine(out, a, s.BarShadow, '\xDF');
  // Declared outside the loop, so a run whose hub is not found shows "?" in the colours of the row
  // before it, or in BarShadow's when it is the first row.
  Cells cells = CellAttributes(a, s.BarShadow);
  for (const RunEntry& run : table) {
    progress.Step();
    if (run.empty()) break;
    std::string_view name = "?";
    if (const HubEntry* hub = FindHub(s, run.hub())) {
      name = TrimSpaces(hub->HubText);
      cells = CellAttributes(a, TrimSpaces(hub->HubColor));
    }
    // The cut must come before the padding: kNameWidth - name.size() is unsigned and would wrap
    // for a longer name. A name of 7 characters gets 25 fill characters.
    name = name.substr(0, kNameWidth);
    std::string name_cell = " " + std::string(name) + std::string(kNameWidth - name.size(), s.FillChar);
    std::string date_cell = " " + std::string(TrimSpaces(run.date())) + " ";
    std::string time_cell = " " + std::string(TrimSpaces(run.time())) + " ";
    AppendTableLine(out, a, cells, name_cell, date_cell, time_cell, CountCell(run.Imported), CountCell(run.Exported));
  }
  AppendBarLine(out, a, s.BarHighlight, '\xDC');

  out += a.ShAttr + " " + std::string(78, '\xDF') + a.ShAttr + kCrLf;

  std::string footer = " Velmox " + std::string(version) + " \xB0\xB0\xB0 ";
  out += a.ShAttr;
  out += Bar('\xB0', footer, 41 - footer.size() / 2);
  // Sets white on black for LastLine, which follows on the footer's own line.
  out += "@X07";
  out += s.LastLine;
  return out;
}

void WriteBulletin(FileSystem& fs, const Settings& settings, const AttributeStrings& attributes, const RunTable& table,
                   std::string_view version, Progress& progress, const FileRecord& target,
                   const FileRecord& temporary) {
  AtomicFile bulletin(fs, target, temporary);
  bulletin.Write(FormatBulletin(settings, attributes, table, version, progress));
  bulletin.Commit();
}

}  // namespace velmox
