#include "platform/file_record.h"

namespace velmox {

FileRecord RecordFile(FileSystem& fs, std::string shown, std::string path, bool follow_links) {
  FileRecord record;
  record.shown = std::move(shown);
  record.path = std::move(path);
  // "pub/" names the directory pub, never a file to write: it is recorded as
  // that directory (or as nothing).
  if (std::size_t last = record.path.find_last_not_of('/');
      last != std::string::npos && last + 1 < record.path.size()) {
    std::string directory = record.path.substr(0, last + 1);
    std::optional<FileInfo> info = fs.Stat(directory);
    if (info && info->type == FileType::kDirectory) record.name = record.at_start = info;
    record.real = record.path;
    record.resolved = fs.ResolvePath(directory) + "/";
    return record;
  }
  // The directory the name is in, reached as the rule for another account's
  // links allows; then the name itself, looked at once.
  fs.HoldDirectory(DirectoryOf(record.path));
  record.name = fs.LinkStat(record.path);
  bool link = record.name && record.name->type == FileType::kLink;
  if (!link || !follow_links) {
    record.real = record.path;
    record.at_start = link ? fs.Stat(record.real) : record.name;
  } else {
    LinkTarget target = fs.FollowLinks(record.path);
    record.real = target.path;
    // From here on the file's directory is the one found now: renaming it,
    // or a link put in its place, leads the run nowhere else.
    fs.HoldDirectory(record.directory());
    record.at_start = fs.Stat(record.real);
    // Another account's link leads only to that account's file: so it is,
    // in the directory now held.
    if (target.foreign_owner && (!record.at_start || record.at_start->owner != *target.foreign_owner)) {
      throw FileError("follow the link", record.path, "it belongs to another account than the file it leads to");
    }
  }
  record.resolved = fs.ResolvePath(record.real);
  return record;
}

bool SameFile(const FileRecord& a, const FileRecord& b) {
  if (a.resolved == b.resolved) return true;
  return a.at_start && b.at_start && a.at_start->id == b.at_start->id;
}

FileRecord RecordBeside(FileSystem& fs, const FileRecord& file, const std::string& suffix) {
  std::string name = file.real + suffix;
  return RecordFile(fs, name, name, /*follow_links=*/false);
}

}  // namespace velmox
