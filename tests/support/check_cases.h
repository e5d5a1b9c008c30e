// The one table of setups that the run's checks are tested on: velmox-check
// on a disk in memory (tests/driver/setup_check_test.cc), velmox on a disk in
// memory (tests/driver/velmox_test.cc), and both real programs in a scratch
// directory, which must agree on whether a run stops
// (tests/e2e/agreement_test.cc).
#ifndef VELMOX_TESTS_SUPPORT_CHECK_CASES_H_
#define VELMOX_TESTS_SUPPORT_CHECK_CASES_H_

#include <filesystem>
#include <string>
#include <vector>

#include "support/memory_file_system.h"

namespace velmox::test {

// One change to the files of a setup.
struct DiskChange {
  enum class Kind { kWrite, kRemove, kDirectory, kHardLink, kRename };
  Kind kind;
  std::string path;
  std::string other;  // kWrite: the bytes; kHardLink: the new name; kRename: where to
};
inline DiskChange WriteFile(std::string path, std::string bytes) {
  return {DiskChange::Kind::kWrite, std::move(path), std::move(bytes)};
}
inline DiskChange RemoveFile(std::string path) { return {DiskChange::Kind::kRemove, std::move(path), ""}; }
inline DiskChange MakeDirectory(std::string path) { return {DiskChange::Kind::kDirectory, std::move(path), ""}; }
inline DiskChange HardLink(std::string existing, std::string name) {
  return {DiskChange::Kind::kHardLink, std::move(existing), std::move(name)};
}
inline DiskChange RenameFile(std::string from, std::string to) {
  return {DiskChange::Kind::kRename, std::move(from), std::move(to)};
}

void Apply(const DiskChange& change, MemoryFileSystem& disk);
void Apply(const DiskChange& change, const std::filesystem::path& directory);

struct CheckCase {
  std::string name;
  std::string ini;  // VELMOX.INI; "": none.  The log sorvik.log is kCleanLog.
  std::vector<DiskChange> set_up;
  // velmox-check's lines, in order, "! " before each that velmox stops on
  // ("@" stands for the current directory), and its exit status.
  std::vector<std::string> findings;
  int status;
  // What velmox writes on standard error ("@" as above), and the end of its
  // console transcript when a check stops it with a message of its own.
  std::string velmox_errors;
  std::string console_ends = "";
  // The INI file's name, given on the command line when not VELMOX.INI.
  std::string ini_name = "VELMOX.INI";
};

const std::vector<CheckCase>& CheckCases();

// Names that differ only in letter case are one file, on every disk: the
// setups where LogFile, OutputFile, the INI file or a temporary name is
// another in other case.  Each stops the run before anything is written.
const std::vector<CheckCase>& CaseFoldingCases();

// `text` with each "@" replaced by `directory`.
std::string InDirectory(std::string text, const std::string& directory);

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_CHECK_CASES_H_
