#include "platform/file_record.h"

#include "text/text.h"
#include <algorithm>

namespace velmox {

namespace {

FileRecord Recorded(FileSystem& fs, std::string shown, std::string path, const Walked& walked, bool followed) {
  FileRecord record;
  record.shown = std::move(shown);
  record.path = std::move(path);
  record.named = walked.named;
  record.name = walked.named_info;
  record.place = walked.place;
  record.real = followed ? walked.resolved : record.path;
  record.place.path = record.real;
  bool link = record.name && record.name->type == FileType::kLink;
  // Where links were followed, the place is the file the walk found, never
  // a link: one put there since is not followed either.
  record.at_start = followed ? fs.LinkStat(record.place) : link ? fs.Stat(record.place) : record.name;
  record.resolved = walked.resolved;
  record.steps = walked.steps;
  record.missing_directory = walked.missing_directory;
  return record;
}

// A walk that followed a last link, as one that kept it: it ends at the
// link itself.
Walked Kept(const Walked& walked) {
  Walked kept = walked;
  kept.place = walked.named;
  kept.resolved = walked.named_resolved;
  if (!walked.named_info || walked.named_info->type != FileType::kLink) return kept;
  auto link = std::find_if(walked.steps.begin(), walked.steps.end(), [&](const WalkStep& step) {
    return step.kind == WalkStep::Kind::kLink && step.path == walked.named_resolved;
  });
  kept.steps.assign(walked.steps.begin(), link);
  kept.steps.push_back(WalkStep{WalkStep::Kind::kFile, walked.named_resolved, *walked.named_info});
  kept.missing_directory.reset();
  return kept;
}

bool FollowedALink(const Walked& walked) { return walked.named_info && walked.named_info->type == FileType::kLink; }

}  // namespace

FileRecord RecordFile(FileSystem& fs, std::string shown, std::string path, bool follow_links) {
  Walked walked = Walk(fs, path, follow_links ? LastLink::kFollow : LastLink::kKeep);
  if (walked.refused) throw *walked.refused;
  bool followed = follow_links && FollowedALink(walked);
  return Recorded(fs, std::move(shown), std::move(path), walked, followed);
}

FileRecord RecordWalked(FileSystem& fs, std::string shown, std::string path, const Walked& walked) {
  return Recorded(fs, std::move(shown), std::move(path), walked, FollowedALink(walked));
}

FileRecord RecordName(FileSystem& fs, std::string shown, std::string path, const Walked& walked) {
  return Recorded(fs, std::move(shown), std::move(path), Kept(walked), false);
}

bool SameFile(const FileRecord& a, const FileRecord& b) {
  if (a.at_start && b.at_start && a.at_start->id == b.at_start->id) return true;
  // By name: a file that does not exist yet, and on a file system that folds
  // letter case and shows one file another inode under each spelling, one
  // that does.  The directory by its identity where both are held.
  const HeldDirectory &da = a.place.directory, &db = b.place.directory;
  bool one_directory = da.held() && db.held() ? da.info().id == db.info().id
                                              : DirectoryOf(a.resolved) == DirectoryOf(b.resolved);
  return one_directory && EqualsCaseBlind(BaseNameOf(a.resolved), BaseNameOf(b.resolved));
}

FileRecord RecordBeside(FileSystem& fs, const FileRecord& file, const std::string& suffix) {
  FileRecord record;
  record.shown = record.path = record.real = file.real + suffix;
  record.resolved = file.resolved + suffix;
  record.place = record.named = Beside(file.place, suffix);
  record.name = fs.LinkStat(record.place);
  record.at_start = record.name && record.name->type == FileType::kLink ? fs.Stat(record.place) : record.name;
  return record;
}

}  // namespace velmox
