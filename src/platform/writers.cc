#include "platform/writers.h"

namespace velmox {

WriterSearch LookForWriter(FileSystem& fs, ReadableFile& file, const FileId& id) {
  switch (file.TakeReadLease()) {
    case LeaseState::kHeld: file.ReleaseLease(); return {};
    case LeaseState::kWriterOpen: return WriterSearch{NameTheWriter(fs, id), ""};
    case LeaseState::kUnavailable: break;
  }
  return fs.FindOpenWriter(id);
}

OpenWriter NameTheWriter(FileSystem& fs, const FileId& id) {
  WriterSearch found = fs.FindOpenWriter(id);
  return found.writer ? *found.writer : OpenWriter{};
}

std::string WhyNoLease(FileSystem& fs, std::uint32_t owner) {
  const std::uint32_t me = fs.RunningAccount();
  if (me == 0) return "root may take no lease here: no CAP_LEASE";
  if (owner != me) return "the log belongs to " + fs.AccountName(owner) + ", and only its owner or root may lease it";
  return "the file system gives no leases";
}

std::string WriterShown(const OpenWriter& writer) {
  return writer.pid > 0 ? writer.program + " (process " + std::to_string(writer.pid) + ")" : "another program";
}

}  // namespace velmox
