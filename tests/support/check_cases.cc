#include "support/check_cases.h"

#include "platform/paths.h"
#include "support/log_lines.h"
#include "support/scratch_directory.h"
#include "support/test_ini.h"

namespace velmox::test {

namespace fs = std::filesystem;

void Apply(const DiskChange& change, MemoryFileSystem& disk) {
  switch (change.kind) {
    case DiskChange::Kind::kWrite: disk.WriteFile(change.path, change.other); break;
    case DiskChange::Kind::kRemove: disk.Remove(change.path); break;
    case DiskChange::Kind::kDirectory: disk.AddDirectory(change.path); break;
    case DiskChange::Kind::kHardLink: disk.AddHardLink(change.path, change.other); break;
    case DiskChange::Kind::kRename: disk.Rename(change.path, change.other); break;
  }
}

void Apply(const DiskChange& change, const fs::path& directory) {
  switch (change.kind) {
    case DiskChange::Kind::kWrite: WriteWholeFile(directory / change.path, change.other); break;
    case DiskChange::Kind::kRemove: fs::remove(directory / change.path); break;
    case DiskChange::Kind::kDirectory: fs::create_directory(directory / change.path); break;
    case DiskChange::Kind::kHardLink: fs::create_hard_link(directory / change.path, directory / change.other); break;
    case DiskChange::Kind::kRename: fs::rename(directory / change.path, directory / change.other); break;
  }
}

std::string InDirectory(std::string text, const std::string& directory) {
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += directory.size()) {
    text.replace(at, 1, directory);
  }
  return text;
}

const std::vector<CheckCase>& CheckCases() {
  static const std::vector<CheckCase> cases = [] {
    const std::string ini = CleanIni();
    const std::string no_log_file = "Sorry, you must specify 'LogFile' in the VELMOX.INI\n file ...\n";
    const std::string write_log_file = "; write LogFile= under [Config], at the very start of a line";
    const std::string write_output_file = "; write OutputFile= under [Config], at the very start of a line";
    const std::string no_output_file_key =
        "no OutputFile: velmox stops; [Config] has no line that begins with OutputFile= and a value" +
        write_output_file;
    const std::string lf_only_ini =
        "no LogFile: velmox stops; the INI file's lines end with LF only, so velmox reads it as one line; convert "
        "it with unix2dos" +
        write_log_file;
    const std::string space_before =
        "no LogFile: velmox stops; line 4 begins with a space, so 'LogFile' there is no key line" + write_log_file;
    const std::string dos_path =
        "' looks like a DOS path, which Linux takes as one file name in the current directory; write the path with "
        "'/', as Linux sees it";
    std::vector<CheckCase> all{
        {"all well", ini, {}, {}, 0, ""},
        {"a warning only",
         ini,
         {WriteFile("sorvik.log", Log({"; quiet"}))},
         {"sorvik.log: warning: no mail run found in the log: the bulletin shows none, and condensing leaves the log "
          "as it is"},
         0,
         ""},
        {"no INI file",
         "",
         {},
         {"! VELMOX.INI: error: does not exist (looked for in @)"},
         2,
         "velmox: VELMOX.INI: does not exist (looked for in @)\n",
         "Error: Initialization file VELMOX.INI does not exist.\n"},
        {"an empty INI file",
         "",
         {WriteFile("VELMOX.INI", "")},
         {"! VELMOX.INI: error: is empty: velmox would delete it (looked for in @)"},
         2,
         "velmox: VELMOX.INI: was empty and has been deleted (looked for in @)\n",
         "Error: Initialization file VELMOX.INI does not exist.\n"},
        {"an INI directory",
         "",
         {MakeDirectory("VELMOX.INI")},
         {"! VELMOX.INI: error: is a directory (looked for in @)"},
         2,
         "velmox: VELMOX.INI: is a directory (looked for in @)\n",
         "Error: Initialization file VELMOX.INI does not exist.\n"},
        {"LF line ends",
         "[Config]\nLogFile=sorvik.log\nOutputFile=bulletin.pcb\n",
         {},
         {"! VELMOX.INI: error: " + lf_only_ini},
         1,
         "velmox: VELMOX.INI: " + lf_only_ini + "\n",
         no_log_file},
        {"no [Config] section",
         "[Confg]\r\nLogFile=sorvik.log\r\n",
         {},
         {"! VELMOX.INI: error: no LogFile: velmox stops; there is no [Config] section" + write_log_file,
          "VELMOX.INI:1: error: unknown section [Confg]; did you mean [Config]?"},
         1,
         "velmox: VELMOX.INI: no LogFile: velmox stops; there is no [Config] section" + write_log_file + "\n",
         no_log_file},
        {"no LogFile",
         TestIni().Log("").Text(),
         {},
         {"! VELMOX.INI: error: no LogFile: velmox stops; [Config] has no line that begins with LogFile= and a value" +
          write_log_file},
         1,
         "velmox: VELMOX.INI: no LogFile: velmox stops; [Config] has no line that begins with LogFile= and a value" +
             write_log_file + "\n",
         no_log_file},
        {"a near key",
         "[Config]\r\nLogfil=sorvik.log\r\n",
         {},
         {"! VELMOX.INI: error: no LogFile: velmox stops; the key on line 2 is 'Logfil', not 'LogFile'" +
          write_log_file},
         1,
         "velmox: VELMOX.INI: no LogFile: velmox stops; the key on line 2 is 'Logfil', not 'LogFile'" + write_log_file +
             "\n",
         no_log_file},
        {"a near key after a line that ends with LF only",
         "[Config]\r\nHub1Token=NORTHHUB\nTitleText=Runs\r\nLogFil=sorvik.log\r\n",
         {},
         {"! VELMOX.INI: error: no LogFile: velmox stops; the key on line 4 is 'LogFil', not 'LogFile'" +
              write_log_file,
          "VELMOX.INI:2: error: this line ends with LF only, so velmox reads it and the next line as one line; "
          "convert it with unix2dos (in the dos2unix package)"},
         1,
         "velmox: VELMOX.INI: no LogFile: velmox stops; the key on line 4 is 'LogFil', not 'LogFile'" + write_log_file +
             "\n",
         no_log_file},
        {"a space before the key",
         "[Config]\r\nHub1Token=NORTHHUB\r\nTitleText=Runs\r\n LogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\n",
         {},
         {"! VELMOX.INI: error: " + space_before},
         1,
         "velmox: VELMOX.INI: " + space_before + "\n",
         no_log_file},
        {"no log",
         ini,
         {RemoveFile("sorvik.log")},
         {"! sorvik.log: error: the log does not exist (looked for in @)"},
         1,
         "velmox: sorvik.log: the log does not exist (looked for in @)\n",
         "Error: Log file sorvik.log does not exist.\n"},
        {"no log, named from the root",
         "[Config]\r\nLogFile=/nonexistent/sorvik.log\r\n",
         {},
         {"! /nonexistent/sorvik.log: error: the log does not exist"},
         1,
         "velmox: /nonexistent/sorvik.log: the log does not exist\n",
         "Error: Log file /nonexistent/sorvik.log does not exist.\n"},
        {"a DOS log path",
         "[Config]\r\nLogFile=C:\\BBS\\SORVIK.LOG\r\nOutputFile=b.pcb\r\n",
         {},
         {"VELMOX.INI:2: error: LogFile 'C:\\BBS\\SORVIK.LOG" + dos_path,
          "! C:\\BBS\\SORVIK.LOG: error: the log does not exist (looked for in @)"},
         1,
         "velmox: C:\\BBS\\SORVIK.LOG: the log does not exist (looked for in @)\n",
         "Error: Log file C:\\BBS\\SORVIK.LOG does not exist.\n"},
        {"a DOS bulletin path and no log: the run never reads OutputFile",
         "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=C:\\BBS\\BULLETIN.PCB\r\n",
         {RemoveFile("sorvik.log")},
         {"! sorvik.log: error: the log does not exist (looked for in @)"},
         1,
         "velmox: sorvik.log: the log does not exist (looked for in @)\n",
         "Error: Log file sorvik.log does not exist.\n"},
        {"no OutputFile",
         TestIni().Bulletin("").Text(),
         {},
         {"! VELMOX.INI: error: " + no_output_file_key},
         1,
         "velmox: VELMOX.INI: " + no_output_file_key + "\n",
         "Sorry, you must specify 'OutputFile' in the\nVELMOX.INI file ...\n"},
        {"a near OutputFile",
         "[Config]\r\nLogFile=sorvik.log\r\nOutputFle=b.pcb\r\n",
         {},
         {"! VELMOX.INI: error: no OutputFile: velmox stops; the key on line 3 is 'OutputFle', not 'OutputFile'" +
          write_output_file},
         1,
         "velmox: VELMOX.INI: no OutputFile: velmox stops; the key on line 3 is 'OutputFle', not 'OutputFile'" +
             write_output_file + "\n",
         "Sorry, you must specify 'OutputFile' in the\nVELMOX.INI file ...\n"},
        {"three files that are two",
         TestIni().Bulletin("./sorvik.log").Text(),
         {},
         {"! VELMOX.INI: error: LogFile, OutputFile and VELMOX.TMP must be three different files"},
         1,
         "",
         "Error: LogFile, OutputFile and VELMOX.TMP must be three different files.\n"},
        {"a hard-linked bulletin",
         ini,
         {WriteFile("bulletin.pcb", "old"), HardLink("bulletin.pcb", "copy.pcb")},
         {"! bulletin.pcb: error: the bulletin has other hard links, so velmox will not replace it; use a symbolic "
          "link"},
         1,
         "Error: cannot replace bulletin.pcb: it has other hard links\n"},
        {"OutputFile a directory",
         ini,
         {MakeDirectory("bulletin.pcb")},
         {"! bulletin.pcb: error: OutputFile is a directory; name the bulletin file itself"},
         1,
         "Error: cannot write bulletin.pcb: Is a directory\n"},
        {"no bulletin directory",
         TestIni().Bulletin("pub/bulletin.pcb").Text(),
         {},
         {"! pub/bulletin.pcb: error: the bulletin's directory does not exist"},
         1,
         "Error: cannot create pub/bulletin.pcb.velmox-new: No such file or directory\n"},
        {"the INI file as the bulletin",
         TestIni().Bulletin("VELMOX.INI").Text(),
         {},
         {"! VELMOX.INI: error: this is the INI file itself: velmox will not replace it"},
         1,
         "Error: cannot replace VELMOX.INI: it is the INI file\n"},
        {"a temporary name that is the log",
         TestIni().Log("bulletin.pcb.velmox-new").Text(),
         {RenameFile("sorvik.log", "bulletin.pcb.velmox-new")},
         {"! bulletin.pcb.velmox-new: error: this temporary name of velmox's is the log; rename one"},
         1,
         "Error: cannot create bulletin.pcb.velmox-new: it is the log\n"},
        {"a directory at VELMOX.TMP",
         ini,
         {MakeDirectory("VELMOX.TMP")},
         {"! VELMOX.TMP: error: something that is not a regular file stands at this temporary name; velmox stops "
          "there: remove it"},
         1,
         "Error: cannot create VELMOX.TMP: Is a directory\n"},
        {"a misspelt [Option] section",
         TestIni().Rest("[Option]\r\nNumRuns=5\r\n").Text(),
         {},
         {"VELMOX.INI:7: error: unknown section [Option]; did you mean [Options]?"},
         3,
         "velmox: warning: VELMOX.INI:7: unknown section [Option]; did you mean [Options]?\n"},
        {"a byte-order mark before [Options]",
         "\xEF\xBB\xBF[Options]\r\nNumRuns=5\r\n" + TestIni().Text(),
         {},
         {"VELMOX.INI:1: error: the file starts with a UTF-8 byte-order mark (as Notepad writes it), which velmox "
          "reads as part of this line, so it never sees the line as written; save the file without it (as ANSI)"},
         3,
         "velmox: warning: VELMOX.INI:1: the file starts with a UTF-8 byte-order mark (as Notepad writes it), which "
         "velmox reads as part of this line, so it never sees the line as written; save the file without it (as "
         "ANSI)\n"},
        {"a key velmox passes over",
         TestIni().Rest(" NumRuns=5\r\n").Text(),
         {},
         {"VELMOX.INI:7: warning: begins with a space, so velmox does not read it as a setting"},
         0,
         "velmox: warning: VELMOX.INI:7: begins with a space, so velmox does not read it as a setting\n"},
        {"a DOS path",
         TestIni().Bulletin("C:\\BBS\\BULLETIN.PCB").Text(),
         {},
         {"VELMOX.INI:3: error: OutputFile 'C:\\BBS\\BULLETIN.PCB" + dos_path},
         3,
         "velmox: warning: OutputFile C:\\BBS\\BULLETIN.PCB looks like a DOS path; Linux takes it as one file name in "
         "the current directory\n"},
    };
    // Where a DOS path is a path, those cases are the disk's, not the run's.
    if (kDosPathsAreNative) {
      std::erase_if(all, [](const CheckCase& c) { return c.name.find("DOS") != std::string::npos; });
    }
    return all;
  }();
  return cases;
}

const std::vector<CheckCase>& CaseFoldingCases() {
  static const std::vector<CheckCase> cases = [] {
    const std::string three = "LogFile, OutputFile and VELMOX.TMP must be three different files";
    return std::vector<CheckCase>{
        {"the bulletin as the log in other case",
         TestIni().Bulletin("SORVIK.LOG").Text(),
         {},
         {"! VELMOX.INI: error: " + three},
         1,
         "",
         "Error: " + three + ".\n"},
        {"the log as VELMOX.TMP in other case",
         TestIni().Log("velmox.tmp").Text(),
         {RenameFile("sorvik.log", "velmox.tmp")},
         {"! VELMOX.INI: error: " + three},
         1,
         "",
         "Error: " + three + ".\n"},
        {"the INI file as the bulletin in other case",
         TestIni().Bulletin("velmox.ini").Text(),
         {},
         {"! velmox.ini: error: this is the INI file itself: velmox will not replace it"},
         1,
         "Error: cannot replace velmox.ini: it is the INI file\n"},
        {"the log as the bulletin's temporary in other case",
         TestIni().Log("BULLETIN.PCB.VELMOX-NEW").Text(),
         {RenameFile("sorvik.log", "BULLETIN.PCB.VELMOX-NEW")},
         {"! bulletin.pcb.velmox-new: error: this temporary name of velmox's is the log, BULLETIN.PCB.VELMOX-NEW; "
          "rename one"},
         1,
         "Error: cannot create bulletin.pcb.velmox-new: it is the log, BULLETIN.PCB.VELMOX-NEW\n"},
        {"the INI file as the bulletin's temporary in other case",
         TestIni().Text(),
         {},
         {"! bulletin.pcb.velmox-new: error: this temporary name of velmox's is the INI file, "
          "BULLETIN.PCB.VELMOX-NEW; rename one"},
         1,
         "Error: cannot create bulletin.pcb.velmox-new: it is the INI file, BULLETIN.PCB.VELMOX-NEW\n",
         "",
         "BULLETIN.PCB.VELMOX-NEW"},
    };
  }();
  return cases;
}

}  // namespace velmox::test
