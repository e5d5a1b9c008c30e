#include "driver/setup_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "bulletin/colour.h"
#include "config/ini.h"
#include "config/settings.h"
#include "log/log_phase.h"
#include "log/scan.h"
#include "platform/forwarding_file_system.h"
#include "platform/progress.h"
#include "platform/text_reader.h"
#include "text/number_value.h"
#include "text/text.h"

namespace velmox {

namespace {

using Severity = Finding::Severity;

// Of each line of the INI file the lint holds this many characters: more than
// any key or section name velmox knows, and as much of a value as a finding
// shows.
constexpr std::size_t kKeptColumns = 160;
// Findings of the INI file's lines listed at most; a file of a million bad
// lines gets a count of the rest.
constexpr std::size_t kMostLineFindings = 200;

// The disk, for reading only: anything else is a fault of the check itself.
class ReadOnlyFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<WritableFile> CreateNew(const std::string& path, std::uint32_t) override { Refuse(path); }
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override { Refuse(path); }
  std::unique_ptr<WritableFile> OpenDevice(const std::string& path) override { Refuse(path); }
  void Remove(const std::string& path) override { Refuse(path); }
  void Rename(const std::string&, const std::string& to) override { Refuse(to); }
  void SyncDirectory(const std::string& directory) override { Refuse(directory); }
  std::unique_ptr<FileLock> TryLock(const std::string& directory) override { Refuse(directory); }

 private:
  [[noreturn]] static void Refuse(const std::string& path) {
    throw std::logic_error("velmox-check would have changed " + path);
  }
};

// A log read through it tells whether it held a CR at all.
class CrSpotter : public ReadableFile {
 public:
  explicit CrSpotter(ReadableFile& inner) : inner_(inner) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t n = inner_.Read(buffer, size);
    saw_cr_ = saw_cr_ || std::find(buffer, buffer + n, '\r') != buffer + n;
    return n;
  }
  void Seek(std::uint64_t offset) override { inner_.Seek(offset); }
  std::uint64_t Length() override { return inner_.Length(); }
  FileId Id() override { return inner_.Id(); }
  FileInfo Info() override { return inner_.Info(); }
  ExtendedAttributes Attributes() override { return inner_.Attributes(); }
  const std::string& path() const override { return inner_.path(); }
  bool saw_cr() const { return saw_cr_; }

 private:
  ReadableFile& inner_;
  bool saw_cr_ = false;
};

// The hubs of the runs in a log, trimmed and upper-cased.
class HubsSeen : public RunSink {
 public:
  void RecordRun(const MailRun& run) override {
    std::string_view hub = TrimSpaces(run.hub);
    if (hub.empty()) return;
    ++runs;
    hubs.insert(UpperCase(hub));
  }
  std::uint64_t runs = 0;
  std::set<std::string> hubs;
};

// A line of the INI file as an editor shows it, and how it ends.  NULs are
// dropped, as velmox drops them.
struct EditorLine {
  std::uint64_t number = 0;
  std::string text;          // the first kKeptColumns characters
  std::uint64_t length = 0;  // of the whole line
  enum class End { kCrLf, kCr, kLf, kNone } end = End::kNone;
  bool cut() const { return length > text.size(); }
};

// The INI file's lines as an editor shows them (a line ends at CR LF, at CR
// or at LF), read in blocks, up to the first 0x1A.
class EditorLines {
 public:
  explicit EditorLines(ReadableFile& file) : file_(file), block_(new char[kBlock]) { file_.Seek(0); }

  bool Next(EditorLine& line) {
    if (ended_) return false;
    line.text.clear();
    line.length = 0;
    line.end = EditorLine::End::kNone;
    bool any = false;  // a line exists when at least one byte is left
    while (Available()) {
      const char* data = block_.get();
      std::size_t plain = pos_;
      while (plain < size_ && !Special(data[plain])) ++plain;
      if (plain > pos_) {
        any = true;
        line.length += plain - pos_;
        std::size_t room = kKeptColumns - std::min(kKeptColumns, line.text.size());
        line.text.append(data + pos_, std::min(room, plain - pos_));
        pos_ = plain;
        continue;
      }
      char c = data[pos_++];
      if (c == '\0') {
        any = true;
        SkipNuls();
        continue;
      }
      if (c == '\x1A') {
        ctrl_z_ = true;
        ended_ = true;
        LookPastCtrlZ();
        return any && Numbered(line);
      }
      line.end = c == '\n' ? EditorLine::End::kLf : EditorLine::End::kCr;
      if (c == '\r' && Available() && block_[pos_] == '\n') {
        ++pos_;
        line.end = EditorLine::End::kCrLf;
      }
      return Numbered(line);
    }
    ended_ = true;
    return any && Numbered(line);
  }

  std::uint64_t lines() const { return lines_; }
  // Once Next() gave false: whether a 0x1A ended the text, and whether
  // anything but line ends and NULs stood after it.
  bool ended_at_ctrl_z() const { return ctrl_z_; }
  bool text_after_ctrl_z() const { return text_after_; }

 private:
  static constexpr std::size_t kBlock = 128 * 1024;

  static bool Special(char c) { return c == '\r' || c == '\n' || c == '\0' || c == '\x1A'; }

  bool Numbered(EditorLine& line) {
    line.number = ++lines_;
    return true;
  }

  bool Available() {
    if (pos_ < size_) return true;
    if (at_end_) return false;
    size_ = file_.Read(block_.get(), kBlock);
    pos_ = 0;
    at_end_ = size_ == 0;
    return !at_end_;
  }

  // A sparse stretch of a file is all NULs: passed eight bytes at a time.
  void SkipNuls() {
    const char* data = block_.get();
    for (std::uint64_t word = 0; pos_ + sizeof word <= size_; pos_ += sizeof word) {
      std::memcpy(&word, data + pos_, sizeof word);
      if (word != 0) break;
    }
    while (pos_ < size_ && data[pos_] == '\0') ++pos_;
  }

  void LookPastCtrlZ() {
    while (Available()) {
      char c = block_[pos_++];
      if (c == '\0') {
        SkipNuls();
      } else if (c != '\r' && c != '\n' && c != '\x1A') {
        text_after_ = true;
        return;
      }
    }
  }

  ReadableFile& file_;
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0, size_ = 0;
  bool at_end_ = false, ended_ = false, ctrl_z_ = false, text_after_ = false;
  std::uint64_t lines_ = 0;
};

// Whether a text holds a UTF-8 sequence of two or more bytes.
bool HoldsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (more == 0 || i + more >= text.size()) continue;
    bool sequence = true;
    for (std::size_t k = 1; k <= more; ++k)
      sequence = sequence && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (sequence) return true;
  }
  return false;
}

// The known name nearest to `name`, when it is near enough to be a typo.
std::optional<std::string> Nearest(std::string_view name, const std::vector<std::string>& known) {
  std::optional<std::string> best;
  std::size_t best_distance = std::max<std::size_t>(2, name.size() / 3) + 1;
  for (const std::string& candidate : known) {
    std::size_t d = EditDistanceCaseBlind(name, candidate);
    if (d < best_distance) {
      best_distance = d;
      best = candidate;
    }
  }
  return best;
}

// "Hub<n><part>": the number as written, and whether velmox looks it up (1
// to Settings::kMaxHubs, no leading zero); the part may be misspelt.
struct HubKey {
  std::string number;
  std::string part;
  bool readable;
};
std::optional<HubKey> ParseHubKey(std::string_view key) {
  if (!StartsWithCaseBlind(key, "Hub")) return std::nullopt;
  std::size_t digits = 3;
  while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9') ++digits;
  if (digits == 3) return std::nullopt;
  std::string number(key.substr(3, digits - 3));
  bool readable = number[0] != '0' && number.size() <= 2 && std::stoi(number) <= Settings::kMaxHubs;
  return HubKey{number, std::string(key.substr(digits)), readable};
}

// The entry of the key table for a key as written ("Hub7Text" is the hub
// key Text), or none.
const IniKey* KnownKey(std::string_view section, std::string_view key) {
  std::optional<HubKey> hub = ParseHubKey(key);
  const IniKey* known = FindIniKey(section, hub ? std::string_view(hub->part) : key);
  return known && known->of_hub() == hub.has_value() ? known : nullptr;
}

// The keys of a section, those of a hub with the number `hub_number`.
std::vector<std::string> KeysOf(std::string_view section, std::string_view hub_number) {
  std::vector<std::string> keys;
  for (const IniKey& key : kIniKeys) {
    if (!EqualsCaseBlind(key.section, section)) continue;
    keys.push_back(key.of_hub() ? "Hub" + std::string(hub_number) + std::string(key.name) : std::string(key.name));
  }
  return keys;
}

bool IsColour(const IniKey& key) {
  const auto* hub_field = std::get_if<std::string HubEntry::*>(&key.field);
  return EqualsCaseBlind(key.section, "Colors") || (hub_field && *hub_field == &HubEntry::HubColor);
}

bool IsHubToken(const IniKey& key) {
  const auto* hub_field = std::get_if<std::string HubEntry::*>(&key.field);
  return hub_field && *hub_field == &HubEntry::HubToken;
}

// A lookup's text, as ReadSettings saw it.
struct Seen {
  const IniKey* key;
  int hub;
  std::string text;
};

class Checker {
 public:
  Checker(FileSystem& fs, std::string ini_file) : fs_(fs), ini_file_(std::move(ini_file)) {}

  SetupCheck Run() {
    FindIni(fs_, IniName{ini_file_, ini_file_}, plan_);
    if (!plan_.ini_presence.present()) {
      result_.ini_readable = false;
      if (std::optional<Problem> problem = RunCheckOf(CheckId::kIniPresent).find(fs_, plan_)) Stop(*problem);
      return std::move(result_);
    }
    ReadableFile& ini = *plan_.ini_presence.file;
    CheckLines(ini);
    CheckSettings(ini);
    CheckFiles();
    if (unlisted_ > 0) {
      Ini(0, unlisted_errors_ ? Severity::kError : Severity::kWarning,
          std::to_string(unlisted_) +
              " more findings of the file's lines are not listed; mend the ones above and "
              "run velmox-check again");
    }
    std::vector<Finding>& findings = result_.findings;
    findings.erase(std::remove_if(findings.begin(), findings.end(), [](const Finding& f) { return f.file.empty(); }),
                   findings.end());
    std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
      bool a_ini = a.file == ini_file_, b_ini = b.file == ini_file_;
      if (a_ini != b_ini) return a_ini;
      return a_ini && a.line < b.line;
    });
    return std::move(result_);
  }

 private:
  void Add(const std::string& file, std::uint64_t line, Severity severity, std::string message) {
    result_.findings.push_back(Finding{file, line, severity, std::move(message), false, std::nullopt});
  }
  void Ini(std::uint64_t line, Severity severity, std::string message) {
    Add(ini_file_, line, severity, std::move(message));
  }
  // A finding of a line of the INI file, while there are not too many.
  // `explains` names LogFile or OutputFile when it tells why that lookup
  // finds nothing.
  void OfLine(std::uint64_t line, Severity severity, std::string message, std::string_view explains = {}) {
    if (listed_ >= kMostLineFindings) {
      ++unlisted_;
      unlisted_errors_ = unlisted_errors_ || severity == Severity::kError;
      return;
    }
    ++listed_;
    if (!explains.empty()) explaining_.push_back({result_.findings.size(), std::string(explains), line});
    Ini(line, severity, std::move(message));
  }
  void Stop(const Problem& problem) {
    Add(problem.file, 0, Severity::kError, problem.finding);
    result_.findings.back().stops_run = true;
    result_.findings.back().check = problem.check;
  }
  std::uint64_t LineOf(const std::string& key) const {
    auto it = key_lines_.find(UpperCase(key));
    return it == key_lines_.end() ? 0 : it->second;
  }

  void CheckLines(ReadableFile& ini) {
    EditorLines lines(ini);
    EditorLine line;
    while (lines.Next(line)) CheckLine(line);
    if (lines.ended_at_ctrl_z() && lines.text_after_ctrl_z()) {
      OfLine(lines.lines(), Severity::kWarning, "a Ctrl-Z (0x1A) ends the file here: velmox reads nothing after it");
    }
    // A file of LF line ends only reads as one line: the run's check of
    // LogFile says so, for the whole file.
    lf_only_ = lf_lines_ > 0 && cr_lines_ == 0;
    if (!lf_only_) {
      for (std::uint64_t number : first_lf_lines_) {
        OfLine(number, Severity::kError,
               "this line ends with LF only, so velmox reads it and the next line as one line; convert it with "
               "unix2dos (in the dos2unix package)");
      }
      if (lf_lines_ > first_lf_lines_.size()) {
        unlisted_ += lf_lines_ - first_lf_lines_.size();
        unlisted_errors_ = true;
      }
    }
    // Hub texts and colours without their token come after the settings.
  }

  void CheckLine(const EditorLine& l) {
    if (l.end == EditorLine::End::kLf) {
      if (first_lf_lines_.size() < kMostLineFindings) first_lf_lines_.push_back(l.number);
      ++lf_lines_;
    } else if (l.end != EditorLine::End::kNone) {
      ++cr_lines_;
    }
    std::string_view text = l.text;
    const std::string more = l.cut() ? "..." : "";
    if (!text.empty() && text[0] == '[') {
      in_section_ = true;
      section_.clear();
      std::size_t close = text.find(']');
      if (close == std::string_view::npos && l.cut()) {
        OfLine(l.number, Severity::kWarning, "unknown section " + std::string(text) + more);
        return;
      }
      if (close == std::string_view::npos) {
        OfLine(l.number, Severity::kWarning, "a section header without ']': no section matches it");
        return;
      }
      std::string_view name = text.substr(1, close - 1);
      auto known = std::find_if(std::begin(kIniSections), std::end(kIniSections),
                                [&](std::string_view s) { return EqualsCaseBlind(s, name); });
      if (known == std::end(kIniSections)) {
        // A misspelt name: its keys keep their defaults.
        std::optional<std::string> near = Nearest(name, std::vector<std::string>(std::begin(kIniSections),
                                                                                 std::end(kIniSections)));
        OfLine(l.number, near ? Severity::kError : Severity::kWarning,
               "unknown section [" + std::string(name) + "]" + (near ? "; did you mean [" + *near + "]?" : ""));
      } else if (!sections_seen_.insert(std::string(*known)).second) {
        OfLine(l.number, Severity::kWarning,
               "a second [" + std::string(*known) +
                   "] section: velmox reads only the first, so its keys are never "
                   "read");
      } else {
        section_ = *known;
      }
      return;
    }
    if (text.empty() || text[0] == ';') return;
    if (!in_section_) {
      OfLine(l.number, Severity::kWarning, "outside any section: velmox never reads this line");
      return;
    }
    if (section_.empty()) return;
    if (text[0] == ' ') {
      std::string_view trimmed = TrimSpaces(text);
      std::string_view key = TrimSpaces(trimmed.substr(0, std::min(trimmed.find('='), trimmed.size())));
      if (const IniKey* known = KnownKey(section_, key)) {
        OfLine(l.number, Severity::kWarning, "begins with a space, so velmox does not read it as a setting",
               known->read_first ? known->name : std::string_view());
      }
      return;
    }
    CheckKeyLine(l);
  }

  void CheckKeyLine(const EditorLine& l) {
    std::string_view text = l.text;
    const std::string more = l.cut() ? "..." : "";
    std::size_t equals = text.find('=');
    // A cut line without '=' in what is kept may have one further on; its
    // key is longer than any known one either way.
    bool no_equals = equals == std::string_view::npos && !l.cut();
    std::string_view raw_key = text.substr(0, std::min(equals, text.size()));
    std::string_view key = raw_key.substr(0, raw_key.find_last_not_of(' ') + 1);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);

    std::optional<HubKey> hub = section_ == "Config" ? ParseHubKey(key) : std::nullopt;
    if (hub && !hub->readable) {
      OfLine(l.number, Severity::kWarning,
             std::string(key) + " is never read: hubs are numbered 1 to " + std::to_string(Settings::kMaxHubs) +
                 ", without leading zeros");
      return;
    }
    std::vector<std::string> keys = KeysOf(section_, hub ? hub->number : "1");
    auto exact = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return EqualsCaseBlind(k, key); });
    auto prefix = std::find_if(keys.begin(), keys.end(),
                               [&](const std::string& k) { return StartsWithCaseBlind(key, k); });
    if (exact == keys.end()) {
      if (prefix != keys.end()) {
        // velmox reads the line as that key.
        key_lines_.emplace(UpperCase(*prefix), l.number);
        OfLine(l.number, Severity::kWarning,
               "velmox reads this line as " + *prefix + " (it matches a key at the start of the line)");
      } else if (no_equals) {
        OfLine(l.number, Severity::kWarning, "not a setting (no '='); velmox ignores it");
      } else if (std::optional<std::string> near = Nearest(key, keys)) {
        // A misspelt key: its setting keeps its default.
        const IniKey* meant = KnownKey(section_, *near);
        OfLine(l.number, Severity::kError,
               "unknown key '" + std::string(key) + "' in [" + section_ + "]; did you mean '" + *near + "'?",
               meant && meant->read_first ? meant->name : std::string_view());
      } else {
        OfLine(l.number, Severity::kWarning,
               "unknown key '" + std::string(key) + (equals == std::string_view::npos ? more : "") + "' in [" +
                   section_ + "]");
      }
      return;
    }
    if (auto [it, first] = key_lines_.emplace(UpperCase(*exact), l.number); !first) {
      OfLine(l.number, Severity::kWarning,
             *exact + " is set again: velmox reads only the first, on line " + std::to_string(it->second));
      return;
    }
    if (no_equals)
      OfLine(l.number, Severity::kWarning, "no '=': velmox takes the whole line, key included, as the value");
    const IniKey* known = KnownKey(section_, *exact);
    bool spaces_count = known->callers_see || std::holds_alternative<char Settings::*>(known->field);
    if (raw_key.size() != key.size() || (!spaces_count && !value.empty() && value[0] == ' ')) {
      OfLine(l.number, Severity::kWarning,
             "spaces around '=': velmox reads the value with them, as '" + std::string(value) + more + "'");
    }
    if (hub && !IsHubToken(*known)) hub_parts_.emplace(UpperCase(*exact), HubPart{hub->number, known->name, l.number});
  }

  // Reads the settings as a run does, lookup by lookup, and looks at what
  // each lookup gave.
  void CheckSettings(ReadableFile& file) {
    NoProgress progress;
    IniLookup ini{file, progress};
    Settings& s = plan_.settings;
    HubEntry unused;
    for (const IniKey& key : kIniKeys) {
      if (key.read_first) key.Store(GetIniValue(ini, key.section, key.name, key.default_value), s, unused);
    }
    std::vector<Seen> seen;
    ReadSettings(ini, s, [&](const IniValue& v) { seen.push_back(Seen{&v.key, v.hub, v.text}); });
    if (lf_only_) return;  // every lookup gave its default; the check of LogFile says why

    std::set<int> hubs;  // the numbers of the configured hubs
    for (const Seen& v : seen) {
      const IniKey& key = *v.key;
      const std::string name = key.KeyFor(v.hub);
      const std::uint64_t line = LineOf(name);
      if (IsHubToken(key) && !v.text.empty()) {
        hubs.insert(v.hub);
        tokens_.push_back({name, v.text});
      }
      if (key.callers_see && HoldsUtf8(v.text)) {
        Ini(line, Severity::kWarning,
            name +
                " holds UTF-8, but callers see code page 437 (\"Caf\xC3\xA9\" shows as "
                "\"Caf\xE2\x94\x9C\xE2\x8C\x90\"); "
                "convert the file with iconv -f UTF-8 -t CP437");
      }
      if (key.shown > 0 && v.text.size() > key.shown) {
        Ini(line, Severity::kWarning,
            name + " has " + std::to_string(v.text.size()) + " characters: the bulletin shows the first " +
                std::to_string(key.shown));
      }
      if (IsColour(key) && line > 0) CheckColour(name, v.text, key.of_hub());
      if (std::holds_alternative<std::int16_t Settings::*>(key.field) && NumberValue16(v.text) > key.most) {
        Ini(line, Severity::kWarning,
            name + " above " + std::to_string(key.most) + ": velmox takes " + std::to_string(key.most));
      }
      if (std::holds_alternative<bool Settings::*>(key.field))
        CheckFlag(name, v.text, s.*std::get<bool Settings::*>(key.field));
    }
    for (const auto& [name, part] : hub_parts_) {
      if (hubs.count(std::stoi(part.number))) continue;
      Ini(part.line, Severity::kWarning,
          "Hub" + part.number + std::string(part.name) + " is never read: Hub" + part.number +
              "Token is missing or empty");
    }
    if (s.NumRuns < 1) Ini(LineOf("NumRuns"), Severity::kWarning, "NumRuns below 1: the bulletin shows no runs");
    if (s.MaxTime < 1) {
      Ini(LineOf("MaxTime"), Severity::kWarning,
          "MaxTime below 1: every header line opens a new run, so one session shows as several runs");
    }
  }

  // A flag read from whether its value holds a Y: a value that is not plainly
  // yes or no may not say what velmox reads.
  void CheckFlag(const std::string& name, const std::string& text, bool on) {
    std::string value = UpperCase(TrimSpaces(text));
    if (value.empty() || value == "Y" || value == "YES" || value == "N" || value == "NO") return;
    Ini(LineOf(name), Severity::kWarning,
        "velmox reads this " + name + " value as " + (on ? "Yes" : "No") +
            " (it is on when the value holds a Y); write Yes or No");
  }

  void CheckColour(const std::string& key, const std::string& value, bool trimmed) {
    std::string_view name = trimmed ? TrimSpaces(value) : std::string_view(value);
    if (ColourDigit(name) != '0' || EqualsCaseBlind(name, "Black")) return;
    std::vector<std::string> names(std::begin(kColourNames), std::end(kColourNames));
    if (name.empty()) {
      Ini(LineOf(key), Severity::kWarning, key + " is empty: it gives black");
    } else if (ColourDigit(TrimSpaces(name)) != '0' || EqualsCaseBlind(TrimSpaces(name), "Black")) {
      Ini(LineOf(key), Severity::kWarning,
          "spaces around the colour name '" + std::string(TrimSpaces(name)) +
              "': in [Colors] they make it unknown, "
              "so " +
              key + " gives black");
    } else {
      std::optional<std::string> near = Nearest(name, names);
      Ini(LineOf(key), Severity::kWarning,
          "unknown colour '" + std::string(name) + "' gives black" + (near ? "; did you mean '" + *near + "'?" : ""));
    }
  }

  // Every check of a run, through the same plan a run makes.
  void CheckFiles() {
    const Settings& s = plan_.settings;
    for (const auto& [key, value] :
         {std::pair<const char*, const std::string&>{"LogFile", s.LogFile}, {"OutputFile", s.OutputFile}}) {
      if (LooksLikeDosPath(value)) {
        Ini(LineOf(key), Severity::kError,
            std::string(key) + " '" + value +
                "' looks like a DOS path, which Linux takes as one file name in the "
                "current directory; write the path with '/', as Linux sees it");
      }
    }
    try {
      if (!s.LogFile.empty()) FindLog(fs_, plan_);
      if (!s.LogFile.empty() && !s.OutputFile.empty()) FindBulletin(fs_, plan_);
    } catch (const FileError& e) {
      Add(ini_file_, 0, Severity::kError, e.what());
      result_.findings.back().stops_run = true;
      return;
    }
    if (!s.LogFile.empty() && !s.OutputFile.empty()) {
      for (const LockedDirectory& directory : DirectoriesToLock(fs_, plan_)) {
        if (fs_.IsLocked(directory.directory)) {
          plan_.busy = directory.shown;
          break;
        }
      }
    }
    for (const RunCheck& check : RunChecks()) {
      if (check.id == CheckId::kIniPresent) continue;
      if (std::optional<Problem> problem = check.find(fs_, plan_)) {
        if (check.id == CheckId::kLogFileNamed) DropExplained("LogFile", *problem);
        if (check.id == CheckId::kOutputFileNamed) DropExplained("OutputFile", *problem);
        Stop(*problem);
        // After a name is missing, or the three files are not three, the
        // other checks would speak of files the run never reaches.
        if (check.stage == CheckStage::kNames && check.id != CheckId::kIniTrusted) break;
      }
    }
    if (plan_.log_presence.present()) LookAtLog(s);
  }

  // The check of a missing LogFile or OutputFile tells why the lookup found
  // nothing, naming the line: the lint's own finding of that line would say
  // it twice.
  void DropExplained(std::string_view key, const Problem& problem) {
    for (const Explaining& e : explaining_) {
      if (e.key != key || problem.finding.find("line " + std::to_string(e.line) + " ") == std::string::npos) continue;
      result_.findings[e.finding].file.clear();  // removed when the check ends
    }
  }

  // What the log holds, and whether a program holds it open for writing.
  void LookAtLog(const Settings& s) {
    ReadableFile& log = *plan_.log_presence.file;
    if (std::optional<OpenWriter> writer = LookForWriter(fs_, log, log.Id()).writer) {
      Add(s.LogFile, 0, Severity::kWarning,
          "the log is open in " +
              (writer->pid > 0 ? writer->program + " (process " + std::to_string(writer->pid) + ")"
                               : std::string("another program")) +
              ": condensing would leave it as it is while that program holds it; run velmox when the BBS has "
              "closed its log, as in its nightly event");
    }
    HubsSeen seen;
    bool saw_cr = false;
    try {
      log.Seek(0);
      CrSpotter spotter(log);
      TextReader reader(spotter, kLogColumnsRead);
      NoProgress progress;
      ScanLog(reader, s.MaxTime, seen, progress);
      saw_cr = spotter.saw_cr();
    } catch (const FileError& e) {
      Add(s.LogFile, 0, Severity::kError, e.what());
      result_.findings.back().stops_run = true;
      return;
    }
    if (!saw_cr) {
      Add(s.LogFile, 0, Severity::kWarning,
          "the log holds no CR: velmox reads it as one line (a file with LF line ends?)");
    }
    if (seen.runs == 0) {
      Add(s.LogFile, 0, Severity::kWarning,
          "no mail run found in the log: the bulletin shows none, and condensing leaves the log as it is");
      return;
    }
    for (const auto& [key, token] : tokens_) {
      if (!seen.hubs.count(UpperCase(TrimSpaces(token)))) {
        Ini(LineOf(key), Severity::kWarning,
            "no run in " + s.LogFile + " has the hub " + key + " names ('" + token + "')");
      }
    }
  }

  struct Explaining {
    std::size_t finding;  // its index
    std::string key;
    std::uint64_t line;
  };
  struct HubPart {
    std::string number;
    std::string_view name;
    std::uint64_t line;
  };

  FileSystem& fs_;
  std::string ini_file_;
  RunPlan plan_;
  SetupCheck result_;

  // The lint of the lines.
  bool in_section_ = false;  // any section header seen yet
  std::string section_;      // the known section the lines belong to, or ""
  std::set<std::string> sections_seen_;
  std::uint64_t lf_lines_ = 0, cr_lines_ = 0;
  std::vector<std::uint64_t> first_lf_lines_;
  bool lf_only_ = false;
  std::size_t listed_ = 0;
  std::uint64_t unlisted_ = 0;
  bool unlisted_errors_ = false;
  std::vector<Explaining> explaining_;
  std::map<std::string, std::uint64_t> key_lines_;  // upper-cased key -> the line velmox reads it from
  std::map<std::string, HubPart> hub_parts_;        // Text and Color keys of hubs, by upper-cased key

  std::vector<std::pair<std::string, std::string>> tokens_;  // key, token
};

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string FormatFinding(const Finding& finding) {
  std::string where = finding.file + (finding.line > 0 ? ":" + std::to_string(finding.line) : "");
  return EscapeControlBytes(where) + ": " + (finding.severity == Severity::kError ? "error" : "warning") + ": " +
         EscapeControlBytes(finding.message);
}

bool SetupCheck::HasErrors() const {
  return !ini_readable ||
         std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.severity == Severity::kError; });
}

bool SetupCheck::StopsRun() const {
  return !ini_readable || std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.stops_run; });
}

int SetupCheck::ExitStatus() const {
  if (!ini_readable) return 2;
  if (StopsRun()) return 1;
  return HasErrors() ? 3 : 0;
}

SetupCheck CheckSetup(FileSystem& fs, const std::string& ini_file) {
  ReadOnlyFileSystem read_only(fs);
  return Checker(read_only, ini_file).Run();
}

}  // namespace velmox
