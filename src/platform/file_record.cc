#include "platform/file_record.h"

namespace velmox {

FileRecord RecordFile(FileSystem& fs, std::string shown, std::string path, bool follow_links) {
  FileRecord record;
  record.shown = std::move(shown);
  record.path = std::move(path);
  record.name = fs.LinkStat(record.path);
  bool link = record.name && record.name->type == FileType::kLink;
  record.real = link && follow_links ? fs.RealPath(record.path) : record.path;
  record.at_start = link ? fs.Stat(record.real) : record.name;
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
