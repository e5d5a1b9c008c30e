#include "log/log_phase.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>

#include "log/condensed_log.h"
#include "log/scan.h"
#include "platform/text_reader.h"

namespace velmox {

namespace {

void CarryOver(ReadableFile& log, std::uint64_t& taken, const std::function<WritableFile&()>& to);

// Appends to `to` what `log` holds beyond `taken`, which follows every byte
// that reaches `to`, also when a write fails part way.
void CarryOver(ReadableFile& log, std::uint64_t& taken, WritableFile& to) {
  CarryOver(log, taken, [&to]() -> WritableFile& { return to; });
}

// The same into the file `to()` gives, asked for only when there is
// something to append.
void CarryOver(ReadableFile& log, std::uint64_t& taken, const std::function<WritableFile&()>& to) {
  if (log.Length() <= taken) return;
  constexpr std::size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  log.Seek(taken);
  while (std::size_t n = log.Read(buffer.get(), kBlock)) {
    try {
      to().Write(std::string_view(buffer.get(), n));
    } catch (const PartialWriteError& e) {
      taken += e.written();
      throw;
    }
    taken += n;
  }
}

// Appends bytes `from` to `to` of the log, `shown` as messages name it; a
// hole in them stays a hole.
void CopyStretch(ReadableFile& log, const std::string& shown, std::uint64_t from, std::uint64_t to, WritableFile& out) {
  constexpr std::size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  while (from < to) {
    std::uint64_t data = std::min(log.NextData(from), to);
    if (data > from) {
      out.AppendHole(data - from);
      from = data;
      continue;
    }
    std::uint64_t hole = std::min(std::max(log.NextHole(from), from + 1), to);
    log.Seek(from);
    while (from < hole) {
      std::size_t n = log.Read(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, hole - from)));
      if (n == 0) throw FileError("replace", shown, "it changed while Velmox read it");
      out.Write(std::string_view(buffer.get(), n));
      from += n;
    }
  }
}

// The `size` bytes of the log that end at `end`, or fewer where it ends sooner.
std::string ReadBefore(ReadableFile& log, std::uint64_t end, std::size_t size) {
  std::string bytes(size, '\0');
  log.Seek(end - size);
  std::size_t got = 0;
  while (got < size) {
    std::size_t n = log.Read(bytes.data() + got, size - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Stops the replacement unless the log is still the scanned file, with
// every scanned byte still there as far as its last kCheckedTail show.
void CheckUnchanged(FileSystem& fs, const FileRecord& record, ReadableFile& log, const ScannedLog& scanned) {
  if (log.Length() < scanned.length || ReadBefore(log, scanned.tail_end, scanned.tail.size()) != scanned.tail) {
    throw FileError("replace", record.shown, "it changed while Velmox read it");
  }
  // The name last, as close to the rename as can be: a file put in the log's
  // place while the open one was read would otherwise be replaced unseen.
  std::optional<FileInfo> now = fs.Stat(record.place);
  if (!now || now->id != scanned.log_id) {
    throw FileError("replace", record.real, "it is no longer the file that was read (another program moved it)");
  }
}

// A new file beside the log for what reached the old log and could not be
// added to the new one: never an existing name, never through a link, with
// the log's mode and owner.  Nothing removes it.
std::unique_ptr<WritableFile> CreateRescue(FileSystem& fs, const FileRecord& record, ReadableFile& old_log,
                                           std::string& name) {
  FileInfo log = old_log.Info();
  for (int n = 0;; ++n) {
    Place place = Beside(record.place, kRescueSuffix + (n > 0 ? "." + std::to_string(n) : ""));
    name = place.path;
    std::unique_ptr<WritableFile> file;
    try {
      file = fs.CreateNew(place, log.mode & 0600);
    } catch (const FileError& e) {
      if (e.error() == EEXIST && n < 1000) continue;
      throw;
    }
    FileInfo mine = file->Info();
    if (mine.owner != log.owner || mine.group != log.group) file->SetOwner(log.owner, log.group);
    file->SetMode(log.mode);
    return file;
  }
}

// Whether the line of the log that starts at `start` is a condensed line:
// its first byte that is not a NUL, before `end`, is a ">".
bool IsCondensedLine(ReadableFile& log, std::uint64_t start, std::uint64_t end) {
  char bytes[256];
  log.Seek(start);
  while (start < end) {
    std::size_t n = log.Read(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, end - start)));
    if (n == 0) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] != '\0') return bytes[i] == '>';
    }
    start += n;
  }
  return false;
}

// A program opened the log for writing while the run held its lease, before
// the rename: the log is left as it is.
struct WriterCameFirst {};

// How long a program that still writes to the old log after the rename is
// followed, and how often, at least, it is looked at meanwhile.
constexpr std::chrono::seconds kLateWriterFollowed{10};
constexpr std::chrono::milliseconds kLateWriterLooks{100};

}  // namespace

WriterSearch LookForWriter(FileSystem& fs, ReadableFile& log, const FileId& id) {
  switch (log.TakeReadLease()) {
    case LeaseState::kHeld: log.ReleaseLease(); return {};
    case LeaseState::kWriterOpen: {
      WriterSearch found = fs.FindOpenWriter(id);
      return WriterSearch{found.writer ? found.writer : OpenWriter{}, ""};
    }
    case LeaseState::kUnavailable: break;
  }
  return fs.FindOpenWriter(id);
}

bool EndsWithLineEnd(std::string_view line_end) {
  // An LF right before the CR would be text, and the CR with it.
  return line_end.ends_with("\r\n") && (line_end.size() < 3 || line_end[0] != '\n');
}

ScannedLog AnalyseLog(const Settings& settings, ReadableFile& log, WritableFile& condensed_log,
                      std::string_view version, RunTable& table, Progress& progress) {
  ScannedLog scanned;
  scanned.log_id = log.Id();
  log.Seek(0);
  // Without condensing the condensed log is only made and removed: nothing
  // goes into it.
  CondensedLogWriter condensed(condensed_log, settings.CondenseLog ? CondensedLogWriter::Use::kKept
                                                                   : CondensedLogWriter::Use::kNotKept);
  condensed.WriteHeader(version);
  RunRecorder recorder(settings, condensed, table);

  TextReader reader(log, LogReading(kCheckedTail));
  ScanLog(reader, settings.MaxTime, recorder, progress);

  // A 0x1A ends the text; whatever stood behind it was there already.
  scanned.length = reader.ended_at_ctrl_z() ? log.Length() : reader.bytes_read();
  scanned.text_end = reader.text_end();
  scanned.ended_at_ctrl_z = reader.ended_at_ctrl_z();
  scanned.holds_runs = condensed.runs() > 0 || recorder.open_run_start().has_value();
  if (std::uint64_t last_line = reader.last_line_start(); last_line != TextReader::kNoLine) {
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(3, scanned.text_end - last_line));
    if (!EndsWithLineEnd(ReadBefore(log, scanned.text_end, size))) {
      recorder.LastLineUnfinished(last_line, [&] { return IsCondensedLine(log, last_line, scanned.text_end); });
    }
  }
  scanned.open_run_start = recorder.open_run_start();
  scanned.condensed_runs = condensed.runs();
  condensed.Flush();
  // The bytes the scan itself read, not what the log holds by now.
  scanned.tail = std::string(reader.tail());
  scanned.tail_end = reader.bytes_read();
  return scanned;
}

void DiscardCondensedLog(TemporaryFile& condensed) {
  if (std::optional<FileError> failure = condensed.Discard()) throw *failure;
}

std::string LateWriterError::Message(const std::string& log, const OpenWriter& writer) {
  std::string program = writer.pid > 0 ? writer.program + " (process " + std::to_string(writer.pid) + ")"
                                       : "another program";
  return "the log " + log + " was condensed, but " + program +
         " still writes to the replaced file; what it writes from now on is not in the log";
}

LogOutcome ReplaceLog(FileSystem& fs, const FileRecord& log_record, const FileRecord& copy, ReadableFile& log,
                      TemporaryFile& condensed, const ScannedLog& scanned) {
  if (!scanned.HoldsRuns()) {
    DiscardCondensedLog(condensed);
    return LogOutcome{LogOutcome::Kind::kNothingToKeep, {}, ""};
  }
  // A program that keeps the log open would go on writing into the old file.
  // A read lease, where the run may take one, tells for every process; it is
  // taken again right before the rename and held until after it, so that a
  // program that opens the log for writing in that moment breaks it.
  // Elsewhere every process's open files are looked at.
  const LeaseState lease = log.TakeReadLease();
  if (lease == LeaseState::kHeld) log.ReleaseLease();
  if (lease != LeaseState::kHeld) {
    WriterSearch search = fs.FindOpenWriter(scanned.log_id);
    if (lease == LeaseState::kWriterOpen && !search.writer) search = WriterSearch{OpenWriter{}, ""};
    if (!search.cannot_tell.empty()) {
      DiscardCondensedLog(condensed);
      return LogOutcome{LogOutcome::Kind::kCannotTell, {}, search.cannot_tell};
    }
    if (search.writer) {
      DiscardCondensedLog(condensed);
      return LogOutcome{LogOutcome::Kind::kHeldOpen, *search.writer, ""};
    }
  }
  bool leased = false;
  auto release = [&] {
    if (leased) log.ReleaseLease();
    leased = false;
  };
  struct ReleasedAtEnd {
    std::function<void()> release;
    ~ReleasedAtEnd() { release(); }
  } released_at_end{release};

  if (scanned.open_run_start) {
    CopyStretch(log, log_record.shown, *scanned.open_run_start, scanned.text_end, condensed.file());
  }

  // The condensed log is on disk when the last step runs: what the BBS
  // appended since the scan follows it, and the rename comes at once.
  std::uint64_t taken = scanned.length;
  std::optional<OpenWriter> still_writing;
  ReplaceSteps steps;
  steps.taken = taken;
  steps.last_step = [&](WritableFile& file, std::uint64_t taken_so_far) {
    taken = taken_so_far;
    if (lease == LeaseState::kHeld) {
      LeaseState now = log.TakeReadLease();
      if (now == LeaseState::kWriterOpen) throw WriterCameFirst{};
      leased = now == LeaseState::kHeld;
    }
    CheckUnchanged(fs, log_record, log, scanned);
    CarryOver(log, taken, file);
    if (leased && log.LeaseBroken()) throw WriterCameFirst{};
    return taken;
  };
  // What reaches the old log after the rename goes to the new one (which the
  // BBS may be appending to already), or to a rescue file: what came in the
  // moment before it, and what a program that opened the old log then
  // writes, until it closes it or kLateWriterFollowed has passed.
  steps.first_step = [&](WritableFile& file, std::uint64_t taken_so_far) -> std::optional<FileError> {
    taken = taken_so_far;
    const auto renamed = std::chrono::steady_clock::now();
    bool late = false, seen = false, closed = false;
    // Follows what reaches the old log into the file `to()` gives.
    auto follow = [&](const std::function<WritableFile&()>& to) {
      CarryOver(log, taken, to);
      for (;;) {
        WriterSearch now = LookForWriter(fs, log, scanned.log_id);
        bool writing = now.writer.has_value();
        seen = seen || writing;
        // The late writer is waited for until it has shown up and gone.
        if (!writing && (!late || seen || closed)) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kLateWriterFollowed -
                                                                          (std::chrono::steady_clock::now() - renamed));
        if (left.count() <= 0) {
          if (writing) still_writing = now.writer;
          break;
        }
        closed = log.AwaitWrite(std::min(kLateWriterLooks, left)) || closed;
        CarryOver(log, taken, to);
      }
      CarryOver(log, taken, to);
    };
    try {
      // Shorter than what was taken: it was cut in that moment (copied away
      // and truncated), and all it holds now came after the cut.
      if (log.Length() < taken) taken = 0;
      // A lease broken now: a program opened the old log in the moment of
      // the rename, and goes on once the lease is let go.  The old log is
      // watched before that.
      late = leased && log.LeaseBroken();
      if (late) log.AwaitWrite(std::chrono::milliseconds(0));
      release();
      follow([&file]() -> WritableFile& { return file; });
      return std::nullopt;
    } catch (const FileError& e) {
      release();
      // The new file is the log by now, whatever name it was written under.
      FileError failure = e.path() == file.path() && e.error() != 0
                              ? FileError(e.operation(), log_record.shown, e.error())
                              : e;
      std::string rescue_note;
      // The rescue starts at the first byte the new log lacks; it is made
      // when there is something to keep.
      std::string rescue_name;
      std::unique_ptr<WritableFile> rescue;
      try {
        follow([&]() -> WritableFile& {
          if (!rescue) rescue = CreateRescue(fs, log_record, log, rescue_name);
          return *rescue;
        });
        if (rescue) {
          rescue->Sync();
          rescue->Close();
          rescue_note = "; what the BBS wrote to the old log meanwhile is in " + rescue_name;
        }
      } catch (const FileError& second) {
        rescue_note = (rescue ? "; what the BBS wrote to the old log meanwhile is in " + rescue_name + " only in part ("
                              : std::string("; what the BBS wrote to the old log meanwhile is lost (")) +
                      second.what() + ")";
      }
      return failure.Told("", rescue_note);
    }
  };
  try {
    ReplaceFile(fs, condensed, log_record, copy, &log, steps);
  } catch (const WriterCameFirst&) {
    release();
    DiscardCondensedLog(condensed);
    WriterSearch found = fs.FindOpenWriter(scanned.log_id);
    return LogOutcome{LogOutcome::Kind::kHeldOpen, found.writer ? *found.writer : OpenWriter{}, ""};
  } catch (const ReplaceError& e) {
    if (!e.replaced()) throw;
    throw e.Told("the log " + log_record.shown + " was condensed, but ", "");
  }
  if (still_writing) throw LateWriterError(log_record.shown, *still_writing);
  return LogOutcome{};
}

}  // namespace velmox
