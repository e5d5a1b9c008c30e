#include "driver/setup_check.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "config/ini.h"
#include "config/ini_lint.h"
#include "config/settings.h"
#include "driver/log_check.h"
#include "driver/read_only_file_system.h"
#include "driver/run_checks.h"
#include "driver/value_check.h"
#include "platform/line_ends.h"
#include "platform/progress.h"

namespace velmox {

namespace {

using Severity = Finding::Severity;

// A finding, and for one of the INI file's lines where that line starts: the
// lines are numbered as an editor does, all at once, when the check ends.
struct Pending {
  Finding finding;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> ends_with_line_at;
  std::string_view explains;  // as the lint's finding says
};

class Checker {
 public:
  Checker(FileSystem& fs, std::string ini_file) : fs_(fs), ini_file_(std::move(ini_file)) {}

  SetupCheck Run() {
    NoProgress progress;
    PlanMaking making{fs_, IniName{ini_file_, ini_file_}, progress};
    for (const RunCheck& check : RunChecks()) {
      if (check.stage != CheckStage::kIniFound) continue;
      if (check.step) check.step(making, plan_);
      if (std::optional<Problem> problem = check.find(fs_, plan_)) Stop(*problem);
    }
    if (!plan_.ini_presence.present()) {
      // A link the run would refuse is not opened; the trust finding tells it.
      result_.ini_readable = plan_.ini_untrusted.has_value();
      return Finish();
    }
    ReadableFile& ini = *plan_.ini_presence.file;
    lint_ = LintIniLines(ini);
    for (const LineFinding& f : lint_.findings) OfIni(f);
    std::vector<HubTokenSeen> tokens = CheckSettings(ini);
    if (CheckFiles(making) && plan_.log_presence.present()) LookAtLog(tokens);
    if (lint_.unlisted > 0) {
      Add(ini_file_, std::nullopt, lint_.unlisted_errors ? Severity::kError : Severity::kWarning,
          std::to_string(lint_.unlisted) +
              " more findings of the file's lines are not listed; mend the ones above and "
              "run velmox-check again");
    }
    return Finish();
  }

 private:
  Pending& Add(const std::string& file, std::optional<std::uint64_t> offset, Severity severity, std::string message) {
    pending_.push_back(Pending{Finding{file, 0, severity, std::move(message), false, std::nullopt}, offset, {}, {}});
    return pending_.back();
  }
  void OfIni(const LineFinding& f) {
    Pending& p = Add(ini_file_, f.offset, f.error ? Severity::kError : Severity::kWarning, f.message);
    p.ends_with_line_at = f.ends_with_line_at;
    p.explains = f.explains;
  }
  void Stop(const Problem& problem) {
    Finding& f = Add(problem.file, std::nullopt, Severity::kError, problem.finding).finding;
    f.stops_run = true;
    f.check = problem.check;
  }

  // Reads the settings as a run does, lookup by lookup, and looks at what
  // each lookup gave.
  std::vector<HubTokenSeen> CheckSettings(ReadableFile& file) {
    NoProgress progress;
    IniLookup ini{file, progress};
    Settings& s = plan_.settings;
    std::vector<LookedUp> seen;
    ReadSettings(ini, s, [&](const IniValue& v) { seen.push_back(LookedUp{&v.key, v.hub, v.text}); });
    if (lint_.lf_only) return {};  // every lookup gave its default; the check of LogFile says why
    ValueCheck values = CheckValues(lint_, seen, s);
    for (const LineFinding& f : values.findings) OfIni(f);
    return std::move(values.tokens);
  }

  // Every check of a run, through the same plan a run makes; false when a
  // file could not be looked at.
  bool CheckFiles(PlanMaking& making) {
    bool looked = true;
    for (const RunCheck& check : RunChecks()) {
      if (check.stage == CheckStage::kIniFound) continue;
      try {
        if (check.step) check.step(making, plan_);
      } catch (const FileError& e) {
        Add(ini_file_, std::nullopt, Severity::kError, e.what()).finding.stops_run = true;
        looked = false;
        break;
      }
      if (std::optional<Problem> problem = check.find(fs_, plan_)) {
        DropExplained(*problem);
        Stop(*problem);
        if (check.later_rows_depend) break;
      }
    }
    CheckDosPaths();
    if (!looked) return false;
    for (const Problem& problem : StopsTheOwnersRuns(fs_, plan_)) {
      Add(problem.file, std::nullopt, Severity::kWarning, problem.finding);
    }
    return true;
  }

  // LogFile and OutputFile as the rows read them (a name the run never
  // reaches is not read).
  void CheckDosPaths() {
    const Settings& s = plan_.settings;
    for (const auto& [key, value] :
         {std::pair<const char*, const std::string&>{"LogFile", s.LogFile}, {"OutputFile", s.OutputFile}}) {
      if (LooksLikeDosPath(value)) {
        Add(ini_file_, LineOfKey(lint_, key), Severity::kError,
            std::string(key) + " '" + value +
                "' looks like a DOS path, which Linux takes as one file name in the "
                "current directory; write the path with '/', as Linux sees it");
      }
    }
  }

  // A check that names a line of the INI file tells why a lookup found
  // nothing there: the lint's own finding of that line would say it twice.
  void DropExplained(const Problem& problem) {
    if (!problem.ini_line) return;
    std::erase_if(pending_, [&](const Pending& p) { return !p.explains.empty() && p.offset == problem.ini_line; });
  }

  // What the log holds, and whether a program holds it open for writing.
  void LookAtLog(const std::vector<HubTokenSeen>& tokens) {
    LogCheck log = CheckLog(fs_, plan_.settings, *plan_.log_presence.file, tokens);
    for (const LogCheck::OfLog& f : log.findings) {
      Add(plan_.settings.LogFile, std::nullopt, f.error ? Severity::kError : Severity::kWarning, f.message)
          .finding.stops_run = f.error;
    }
    for (const LineFinding& f : log.of_ini) OfIni(f);
  }

  // The INI file's lines numbered as an editor does, and the findings in
  // order: the INI file's first, by line.
  SetupCheck Finish() {
    std::vector<std::uint64_t> offsets;
    for (const Pending& p : pending_) {
      if (p.offset) offsets.push_back(*p.offset);
      if (p.ends_with_line_at) offsets.push_back(*p.ends_with_line_at);
    }
    std::vector<std::uint64_t> lines;
    if (!offsets.empty()) lines = EditorLineNumbers(*plan_.ini_presence.file, offsets);
    std::size_t next = 0;
    for (Pending& p : pending_) {
      if (p.offset) p.finding.line = lines[next++];
      if (p.ends_with_line_at) p.finding.message += std::to_string(lines[next++]);
      result_.findings.push_back(std::move(p.finding));
    }
    std::vector<Finding>& findings = result_.findings;
    std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
      bool a_ini = a.file == ini_file_, b_ini = b.file == ini_file_;
      if (a_ini != b_ini) return a_ini;
      return a_ini && a.line < b.line;
    });
    if (!result_.HasErrors()) {
      const Settings& s = plan_.settings;
      // Not where the run leaves the log as it is (a warning says why).
      bool condenses = s.CondenseLog && !CondensingRefused(fs_, plan_);
      result_.success = ini_file_ + ": ok: velmox would read " + s.LogFile + " and write " + s.OutputFile +
                        (condenses ? " and condense the log" : "");
    }
    return std::move(result_);
  }

  FileSystem& fs_;
  std::string ini_file_;
  RunPlan plan_;
  IniLint lint_;
  std::vector<Pending> pending_;
  SetupCheck result_;
};

}  // namespace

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
