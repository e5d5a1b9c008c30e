#include "platform/file_record.h"

namespace velmox {

FileRecord RecordFile(FileSystem& fs, std::string shown, std::string path, bool follow_links) {
  FileRecord record;
  record.shown = std::move(shown);
  record.path = std::move(path);
  // The directory the name is in, reached as the rule for another account's
  // links allows; then the name itself.
  fs.HoldDirectory(DirectoryOf(record.path));
  std::optional<FileInfo> name = fs.LinkStat(record.path);
  bool link = name && name->type == FileType::kLink;
  LinkTarget target = link && follow_links ? fs.FollowLinks(record.path) : LinkTarget{record.path, std::nullopt};
  record.real = target.path;
  // From here on the file's directory is the one found now: renaming it, or
  // a link put in its place, leads the run nowhere else.
  fs.HoldDirectory(record.directory());
  record.name = link && follow_links ? name : fs.LinkStat(record.real);
  if (follow_links && !link && record.name && record.name->type == FileType::kLink) {
    throw FileError("follow the link", record.path, "it was put in the file's place while velmox looked at it");
  }
  record.at_start = fs.Stat(record.real);
  // Another account's link leads only to that account's file: so it is, in
  // the directory now held.
  if (target.foreign_owner && (!record.at_start || record.at_start->owner != *target.foreign_owner)) {
    throw FileError("follow the link", record.path, "it belongs to another account than the file it leads to");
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
