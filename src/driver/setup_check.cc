#include "driver/setup_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "bulletin/colour.h"
#include "config/ini.h"
#include "config/settings.h"
#include "driver/run_checks.h"
#include "log/scan.h"
#include "platform/forwarding_file_system.h"
#include "platform/progress.h"
#include "platform/text_reader.h"
#include "text/number_value.h"
#include "text/text.h"

namespace velmox {

namespace {

using Severity = Finding::Severity;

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

// A line of the INI file as an editor shows it, and how it ends.
struct EditorLine {
  int number;
  std::string text;
  enum class End { kCrLf, kCr, kLf, kNone } end;
};

std::vector<EditorLine> EditorLines(std::string_view bytes) {
  std::vector<EditorLine> lines;
  std::size_t start = 0;
  int number = 1;
  while (start < bytes.size()) {
    std::size_t stop = bytes.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) {
      lines.push_back({number, std::string(bytes.substr(start)), EditorLine::End::kNone});
      break;
    }
    EditorLine::End end = bytes[stop] == '\n'                                         ? EditorLine::End::kLf
                          : stop + 1 < bytes.size() && bytes[stop + 1] == '\n' ? EditorLine::End::kCrLf
                                                                                : EditorLine::End::kCr;
    lines.push_back({number++, std::string(bytes.substr(start, stop - start)), end});
    start = stop + (end == EditorLine::End::kCrLf ? 2 : 1);
  }
  return lines;
}

// Whether a text holds a UTF-8 sequence of two or more bytes.
bool HoldsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (more == 0 || i + more >= text.size()) continue;
    bool sequence = true;
    for (std::size_t k = 1; k <= more; ++k) sequence = sequence && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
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

// "Hub<n><part>" with n written as velmox writes it (1 to 25, no leading
// zero), or nothing.
struct HubKey {
  std::string number;  // as written
  std::string part;    // Token, Text or Color, as written
  bool readable;       // n is one that velmox looks up
};
std::optional<HubKey> ParseHubKey(std::string_view key) {
  if (!StartsWithCaseBlind(key, "Hub")) return std::nullopt;
  std::size_t digits = 3;
  while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9') ++digits;
  if (digits == 3) return std::nullopt;
  std::string_view part = key.substr(digits);
  if (!EqualsCaseBlind(part, "Token") && !EqualsCaseBlind(part, "Text") && !EqualsCaseBlind(part, "Color")) {
    return std::nullopt;
  }
  std::string number(key.substr(3, digits - 3));
  bool readable = number[0] != '0' && number.size() <= 2 && std::stoi(number) >= 1 && std::stoi(number) <= 25;
  return HubKey{number, std::string(part), readable};
}

std::vector<std::string> KeysOf(std::string_view section, std::string_view hub_number) {
  std::vector<std::string> keys;
  auto add = [&](const auto& list) {
    for (std::string_view key : list) keys.emplace_back(key);
  };
  if (EqualsCaseBlind(section, "Config")) {
    add(kConfigKeys);
    for (const char* part : {"Token", "Text", "Color"}) keys.push_back("Hub" + std::string(hub_number) + part);
  } else if (EqualsCaseBlind(section, "Options")) {
    add(kOptionsKeys);
  } else {
    add(kColorsKeys);
  }
  return keys;
}

bool IsTextShownToCallers(std::string_view key) {
  return EqualsCaseBlind(key, "TitleText") || EqualsCaseBlind(key, "FirstLine") || EqualsCaseBlind(key, "LastLine") ||
         (ParseHubKey(key) && EqualsCaseBlind(ParseHubKey(key)->part, "Text"));
}

class Checker {
 public:
  Checker(FileSystem& fs, std::string ini_file) : fs_(fs), ini_file_(std::move(ini_file)) {}

  SetupCheck Run() {
    FindIni(fs_, IniName{ini_file_, ini_file_}, plan_);
    if (!plan_.ini_presence.present()) {
      result_.ini_readable = false;
      if (std::optional<Problem> problem = RunCheckOf(CheckId::kIniPresent).find(fs_, plan_)) {
        Ini(0, Severity::kError, problem->finding);
      }
      return std::move(result_);
    }
    ReadableFile& ini = *plan_.ini_presence.file;
    std::string bytes;
    StringSink sink{&bytes};
    ini.Seek(0);
    CopyToEnd(ini, sink);
    CheckLines(bytes);
    plan_.settings = CheckSettings(ini);
    CheckFiles();
    std::stable_sort(result_.findings.begin(), result_.findings.end(), [&](const Finding& a, const Finding& b) {
      bool a_ini = a.file == ini_file_, b_ini = b.file == ini_file_;
      if (a_ini != b_ini) return a_ini;
      return a_ini && a.line < b.line;
    });
    return std::move(result_);
  }

 private:
  void Add(const std::string& file, int line, Severity severity, std::string message) {
    result_.findings.push_back(Finding{file, line, severity, std::move(message)});
  }
  void Ini(int line, Severity severity, std::string message) { Add(ini_file_, line, severity, std::move(message)); }
  int LineOf(const std::string& key) const {
    auto it = key_lines_.find(UpperCase(key));
    return it == key_lines_.end() ? 0 : it->second;
  }

  void CheckLines(std::string_view bytes) {
    if (std::size_t z = bytes.find('\x1A'); z != std::string_view::npos) {
      if (bytes.find_first_not_of("\r\n\x1A", z) != std::string_view::npos) {
        Ini(static_cast<int>(EditorLines(bytes.substr(0, z)).size()), Severity::kWarning,
            "a Ctrl-Z (0x1A) ends the file here: velmox reads nothing after it");
      }
      bytes = bytes.substr(0, z);
    }
    std::vector<EditorLine> lines = EditorLines(bytes);
    CheckLineEnds(lines);

    std::set<std::string> sections_seen;
    std::string section;       // the known section the lines belong to, or ""
    bool in_section = false;   // any section header seen yet
    std::map<std::string, std::vector<int>> hub_lines;  // "Text5" -> lines
    for (const EditorLine& l : lines) {
      std::string_view text = l.text;
      if (!text.empty() && text[0] == '[') {
        in_section = true;
        section.clear();
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
          Ini(l.number, Severity::kWarning, "a section header without ']': no section matches it");
          continue;
        }
        std::string_view name = text.substr(1, close - 1);
        auto known = std::find_if(std::begin(kIniSections), std::end(kIniSections),
                                  [&](std::string_view s) { return EqualsCaseBlind(s, name); });
        if (known == std::end(kIniSections)) {
          std::vector<std::string> names(std::begin(kIniSections), std::end(kIniSections));
          std::optional<std::string> near = Nearest(name, names);
          Ini(l.number, Severity::kWarning,
              "unknown section [" + std::string(name) + "]" + (near ? "; did you mean [" + *near + "]?" : ""));
        } else if (!sections_seen.insert(std::string(*known)).second) {
          Ini(l.number, Severity::kWarning,
              "a second [" + std::string(*known) + "] section: velmox reads only the first, so its keys are never read");
        } else {
          section = *known;
        }
        continue;
      }
      if (text.empty() || text[0] == ';') continue;
      if (!in_section) {
        Ini(l.number, Severity::kWarning, "outside any section: velmox never reads this line");
        continue;
      }
      if (section.empty()) continue;
      if (text[0] == ' ') {
        std::string_view trimmed = TrimSpaces(text);
        std::string_view key = trimmed.substr(0, std::min(trimmed.find('='), trimmed.size()));
        std::vector<std::string> keys = KeysOf(section, "1");
        if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return EqualsCaseBlind(TrimSpaces(key), k); })) {
          Ini(l.number, Severity::kWarning, "begins with a space, so velmox does not read it as a setting");
        }
        continue;
      }
      CheckKeyLine(l, section, hub_lines);
    }
    // Hub texts and colours without their token.
    for (const auto& [part_number, where] : hub_lines) {
      std::string number = part_number.substr(part_number.find(':') + 1);
      if (part_number.rfind("TOKEN:", 0) == 0) continue;
      if (hub_tokens_.count(number)) continue;
      std::string part = part_number.rfind("TEXT:", 0) == 0 ? "Text" : "Color";
      for (int line : where) {
        Ini(line, Severity::kWarning,
            "Hub" + number + part + " is never read: Hub" + number + "Token is missing or empty");
      }
    }
  }

  void CheckLineEnds(const std::vector<EditorLine>& lines) {
    int lf = 0, cr = 0;
    for (const EditorLine& l : lines) {
      lf += l.end == EditorLine::End::kLf;
      cr += l.end == EditorLine::End::kCrLf || l.end == EditorLine::End::kCr;
    }
    const std::string hint = "; convert it with unix2dos (in the dos2unix package)";
    if (lf > 0 && cr == 0) {
      Ini(1, Severity::kError,
          "the lines end with LF only, so velmox reads the whole file as one line and finds no setting" + hint);
      lf_only_ = true;
      return;
    }
    for (const EditorLine& l : lines) {
      if (l.end == EditorLine::End::kLf) {
        Ini(l.number, Severity::kError,
            "this line ends with LF only, so velmox reads it and the next line as one line" + hint);
      }
    }
  }

  void CheckKeyLine(const EditorLine& l, const std::string& section,
                    std::map<std::string, std::vector<int>>& hub_lines) {
    std::string_view text = l.text;
    std::size_t equals = text.find('=');
    std::string_view raw_key = text.substr(0, std::min(equals, text.size()));
    std::string_view key = raw_key.substr(0, raw_key.find_last_not_of(' ') + 1);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);

    std::optional<HubKey> hub = EqualsCaseBlind(section, "Config") ? ParseHubKey(key) : std::nullopt;
    std::vector<std::string> keys = KeysOf(section, hub ? hub->number : "1");
    auto exact = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return EqualsCaseBlind(k, key); });
    if (hub && !hub->readable) {
      Ini(l.number, Severity::kWarning,
          "Hub" + hub->number + hub->part + " is never read: hubs are numbered 1 to 25, without leading zeros");
      return;
    }
    if (exact == keys.end()) {
      auto prefix = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) {
        return StartsWithCaseBlind(key, k);
      });
      if (prefix != keys.end()) {
        Ini(l.number, Severity::kWarning,
            "velmox reads this line as " + *prefix + " (it matches a key at the start of the line)");
      } else if (equals == std::string_view::npos) {
        Ini(l.number, Severity::kWarning, "not a setting (no '='); velmox ignores it");
      } else {
        std::optional<std::string> near = Nearest(key, keys);
        Ini(l.number, Severity::kWarning,
            "unknown key '" + std::string(key) + "' in [" + section + "]" +
                (near ? "; did you mean '" + *near + "'?" : ""));
      }
      return;
    }
    std::string name = UpperCase(*exact);
    if (auto [it, first] = key_lines_.emplace(name, l.number); !first) {
      Ini(l.number, Severity::kWarning,
          *exact + " is set again: velmox reads only the first, on line " + std::to_string(it->second));
      return;
    }
    if (equals == std::string_view::npos) {
      Ini(l.number, Severity::kWarning, "no '=': velmox takes the whole line, key included, as the value");
    }
    bool text_value = IsTextShownToCallers(*exact) || EqualsCaseBlind(*exact, "FillChar");
    if (raw_key.size() != key.size() || (!text_value && !value.empty() && value[0] == ' ')) {
      Ini(l.number, Severity::kWarning,
          "spaces around '=': velmox reads the value with them, as '" + std::string(value) + "'");
    }
    if (hub) {
      std::string part = UpperCase(hub->part);
      hub_lines[part + ":" + hub->number].push_back(l.number);
      if (part == "TOKEN" && !value.empty()) hub_tokens_.insert(hub->number);
    }
  }

  Settings CheckSettings(ReadableFile& file) {
    NoProgress progress;
    IniLookup ini{file, progress};
    Settings s;
    s.LogFile = GetIniValue(ini, "Config", "LogFile", "");
    s.OutputFile = GetIniValue(ini, "Config", "OutputFile", "");
    ReadSettings(ini, s);
    if (lf_only_) return s;  // every lookup gave its default; the one finding says why

    auto text_check = [&](const std::string& key, const std::string& value, bool path) {
      if (value.find('\n') != std::string::npos) {
        Ini(LineOf(key), path ? Severity::kError : Severity::kWarning,
            "the value of " + key + " holds a line feed: its line ends with LF only and the next line was read into it");
      }
      if (IsTextShownToCallers(key) && HoldsUtf8(value)) {
        Ini(LineOf(key), Severity::kWarning,
            key + " holds UTF-8, but callers see code page 437 (\"Caf\xC3\xA9\" shows as \"Caf\xE2\x94\x9C\xE2\x8C\x90\"); "
                  "convert the file with iconv -f UTF-8 -t CP437");
      }
    };
    text_check("LogFile", s.LogFile, true);
    text_check("OutputFile", s.OutputFile, true);
    text_check("TitleText", s.TitleText, false);
    text_check("FirstLine", s.FirstLine, false);
    text_check("LastLine", s.LastLine, false);
    if (s.TitleText.size() > 77) {
      Ini(LineOf("TitleText"), Severity::kWarning,
          "TitleText has " + std::to_string(s.TitleText.size()) + " characters: the bulletin shows the first 77");
    }
    // The hub table, by the numbers of its keys.
    int position = 0;
    for (int n = 1; n <= Settings::kMaxHubs && position < s.HubCount; ++n) {
      std::string number = std::to_string(n);
      if (!hub_tokens_.count(number)) continue;
      const HubEntry& hub = s.Hubs[static_cast<std::size_t>(position++)];
      text_check("Hub" + number + "Text", hub.HubText, false);
      CheckColour("Hub" + number + "Color", hub.HubColor, true);
      tokens_.push_back({"Hub" + number + "Token", hub.HubToken});
    }
    for (std::size_t i = 0; i < std::size(kColorsKeys); ++i) {
      std::string key(kColorsKeys[i]);
      if (LineOf(key)) CheckColour(key, GetIniValue(ini, "Colors", key, ""), false);
    }

    std::int16_t num_runs = NumberValue16(GetIniValue(ini, "Options", "NumRuns", "15"));
    if (num_runs > Settings::kMaxRuns) {
      Ini(LineOf("NumRuns"), Severity::kWarning, "NumRuns above 100: the bulletin shows 100 runs at most");
    } else if (num_runs < 1) {
      Ini(LineOf("NumRuns"), Severity::kWarning, "NumRuns below 1: the bulletin shows no runs");
    }
    if (s.MaxTime < 1) {
      Ini(LineOf("MaxTime"), Severity::kWarning,
          "MaxTime below 1: every header line opens a new run, so one session shows as several runs");
    }
    std::string condense = UpperCase(TrimSpaces(GetIniValue(ini, "Options", "CondenseLog", "No")));
    bool yes = condense == "Y" || condense == "YES", no = condense.empty() || condense == "N" || condense == "NO";
    if (!yes && !no) {
      Ini(LineOf("CondenseLog"), Severity::kWarning,
          std::string("velmox reads this CondenseLog value as ") + (s.CondenseLog ? "Yes" : "No") +
              " (condensing is on when the value holds a Y); write Yes or No");
    }
    return s;
  }

  void CheckColour(const std::string& key, const std::string& value, bool trimmed) {
    std::string_view name = trimmed ? TrimSpaces(value) : std::string_view(value);
    if (ColourDigit(name) != '0' || EqualsCaseBlind(name, "Black")) return;
    if (!LineOf(key)) return;  // the default
    std::vector<std::string> names(std::begin(kColourNames), std::end(kColourNames));
    if (name.empty()) {
      Ini(LineOf(key), Severity::kWarning, key + " is empty: it gives black");
    } else if (ColourDigit(TrimSpaces(name)) != '0' || EqualsCaseBlind(TrimSpaces(name), "Black")) {
      Ini(LineOf(key), Severity::kWarning,
          "spaces around the colour name '" + std::string(TrimSpaces(name)) + "': in [Colors] they make it unknown, "
          "so " + key + " gives black");
    } else {
      std::optional<std::string> near = Nearest(name, names);
      Ini(LineOf(key), Severity::kWarning,
          "unknown colour '" + std::string(name) + "' gives black" + (near ? "; did you mean '" + *near + "'?" : ""));
    }
  }

  // Every check of a run, through the same plan a run makes.
  void CheckFiles() {
    const Settings& s = plan_.settings;
    if (lf_only_) return;  // every lookup gave its default; the one finding says why
    for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"LogFile", s.LogFile},
                                     {"OutputFile", s.OutputFile}}) {
      if (LooksLikeDosPath(value)) {
        Ini(LineOf(key), Severity::kError,
            std::string(key) + " '" + value + "' looks like a DOS path, which Linux takes as one file name in the "
            "current directory; write the path with '/', as Linux sees it");
      }
    }
    try {
      if (!s.LogFile.empty()) FindLog(fs_, plan_);
      if (!s.LogFile.empty() && !s.OutputFile.empty()) FindBulletin(fs_, plan_);
    } catch (const FileError& e) {
      Add(ini_file_, 0, Severity::kError, e.what());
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
        Add(problem->file, 0, Severity::kError, problem->finding);
        // After a name is missing, or the three files are not three, the
        // other checks would speak of files the run never reaches.
        if (check.stage == CheckStage::kNames && check.id != CheckId::kIniTrusted) break;
      }
    }
    if (plan_.log_presence.present()) LookAtLog(s);
  }

  // What the log holds, and whether a program holds it open for writing.
  void LookAtLog(const Settings& s) {
    ReadableFile& log = *plan_.log_presence.file;
    if (std::optional<OpenWriter> writer = fs_.FindOpenWriter(log.Id())) {
      Add(s.LogFile, 0, Severity::kWarning,
          "the log is open in " + writer->program + " (process " + std::to_string(writer->pid) +
              "): condensing would leave it as it is while that program holds it; run velmox when the BBS has "
              "closed its log, as in its nightly event");
    }
    HubsSeen seen;
    bool saw_cr = false;
    try {
      log.Seek(0);
      CrSpotter spotter(log);
      TextReader reader(spotter, LogReading());
      NoProgress progress;
      ScanLog(reader, s.MaxTime, seen, progress);
      saw_cr = spotter.saw_cr();
    } catch (const FileError& e) {
      Add(s.LogFile, 0, Severity::kError, e.what());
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

  struct StringSink {
    std::string* out;
    void Write(std::string_view bytes) { out->append(bytes); }
  };

  FileSystem& fs_;
  std::string ini_file_;
  RunPlan plan_;
  SetupCheck result_;
  bool lf_only_ = false;
  std::map<std::string, int> key_lines_;  // upper-cased key -> its first line in its first section
  std::set<std::string> hub_tokens_;      // hub numbers with a token that is not empty
  std::vector<std::pair<std::string, std::string>> tokens_;  // key, token
};

}  // namespace

std::string FormatFinding(const Finding& finding) {
  std::string where = finding.file + (finding.line > 0 ? ":" + std::to_string(finding.line) : "");
  return where + ": " + (finding.severity == Severity::kError ? "error" : "warning") + ": " + finding.message;
}

bool SetupCheck::HasErrors() const {
  return !ini_readable || std::any_of(findings.begin(), findings.end(), [](const Finding& f) {
           return f.severity == Severity::kError;
         });
}

SetupCheck CheckSetup(FileSystem& fs, const std::string& ini_file) {
  ReadOnlyFileSystem read_only(fs);
  return Checker(read_only, ini_file).Run();
}

}  // namespace velmox
