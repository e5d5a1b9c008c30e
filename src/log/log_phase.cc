#include "log/log_phase.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "log/condensed_log.h"
#include "log/scan.h"
#include "platform/signals.h"
#include "platform/text_reader.h"
#include "platform/writers.h"
#include "text/shown.h"

namespace velmox {

namespace {

// Appends to `to` (anything with a Write(std::string_view)) what `log`
// holds beyond `taken`, which follows every byte that reaches `to`, also
// when a write fails part way.  Gives whether the last byte it appended is
// a 0x1A (false when it appended nothing).
template <typename Sink>
bool CarryOver(ReadableFile& log, std::uint64_t& taken, Sink& to) {
  if (log.Length() <= taken) return false;
  constexpr std::size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  log.Seek(taken);
  bool ctrl_z = false;
  while (std::size_t n = log.Read(buffer.get(), kBlock)) {
    try {
      to.Write(std::string_view(buffer.get(), n));
    } catch (const PartialWriteError& e) {
      taken += e.written();
      throw;
    }
    taken += n;
    ctrl_z = buffer[n - 1] == '\x1A';
  }
  return ctrl_z;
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
  // The text's part of the tail: what a DOS program wrote over a 0x1A is
  // judged when the BBS's bytes are carried over.
  const std::uint64_t tail_start = scanned.tail_end - scanned.tail.size();
  const std::size_t text = static_cast<std::size_t>(std::min(scanned.tail_end, std::max(scanned.text_end, tail_start)) -
                                                    tail_start);
  if (log.Length() < scanned.length || ReadBefore(log, tail_start + text, text) != scanned.tail.substr(0, text)) {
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

// Where the BBS's bytes are taken from after the scan: the text's end,
// where a DOS program that appends writes over the 0x1A; bytes after it
// that are still as the scan read them are dropped, from the first one a
// writer changed on, everything is kept.  Past what the scan read of them,
// from the length the scan saw.
std::uint64_t FollowStart(ReadableFile& log, const ScannedLog& scanned) {
  if (!scanned.ended_at_ctrl_z) return scanned.length;
  std::string now = ReadBefore(log, scanned.text_end + scanned.after_text.size(), scanned.after_text.size());
  auto changed = std::mismatch(now.begin(), now.end(), scanned.after_text.begin());
  if (changed.first != now.end()) return scanned.text_end + static_cast<std::uint64_t>(changed.first - now.begin());
  return scanned.length;
}

// Why the BBS's order cannot be kept across a replacement of `log` here,
// and whether a program holds it open for writing (`writer`), as one look:
// the read lease taken and let go at once.
std::optional<OrderProblem> LookBeforeCondensing(FileSystem& fs, ReadableFile& log, bool& writer);

// How long a program that still writes to the old log after the rename is
// followed (the BBS's opens of the new log wait meanwhile, and the kernel
// takes the lease back after its lease-break-time), and how often, at
// least, it is looked at meanwhile.
constexpr std::chrono::seconds kLateWriterFollowed{10};
constexpr std::chrono::milliseconds kLateWriterLooks{100};
// A kernel that lets a lease holder keep an opener waiting for less than
// this leaves no time to follow a late writer.
constexpr std::chrono::seconds kShortestLeaseBreak{2};

std::chrono::milliseconds FollowTime(FileSystem& fs) {
  std::chrono::milliseconds limit = kLateWriterFollowed;
  if (std::optional<std::chrono::seconds> lease_break = fs.LeaseBreakTime()) {
    limit = std::min<std::chrono::milliseconds>(limit, *lease_break - std::chrono::seconds(1));
  }
  return limit;
}

// Where a follow puts the old file's bytes: the new log, and from the first
// that could not go there (or from a cut of the old file on), a new rescue
// file beside the log, made when there is something to keep.
class FollowedInto {
 public:
  FollowedInto(FileSystem& fs, const FileRecord& log, ReadableFile& old, WritableFile& new_log)
      : fs_(fs), log_(log), old_(old), new_log_(new_log) {}
  void Write(std::string_view bytes) {
    if (!rescuing_) return new_log_.Write(bytes);
    if (!rescue_) rescue_ = CreateRescue(fs_, log_, old_, rescue_name_);
    rescue_->Write(bytes);
  }
  void Rescue() { rescuing_ = true; }
  bool rescuing() const { return rescuing_; }
  // Closes the rescue file; what it says of it (nothing when none was made).
  std::string CloseRescue() {
    if (!rescue_) return "";
    rescue_->Sync();
    rescue_->Close();
    return rescue_name_;
  }
  const std::string& rescue_name() const { return rescue_name_; }
  bool rescue_made() const { return rescue_ != nullptr; }

 private:
  FileSystem& fs_;
  const FileRecord& log_;
  ReadableFile& old_;
  WritableFile& new_log_;
  bool rescuing_ = false;
  std::string rescue_name_;
  std::unique_ptr<WritableFile> rescue_;
};

// The log's replacement, as named steps.  Each step leaves the state named
// in the table; a step that cannot keep the BBS's order leaves the log as it
// is (kLeftAsItIs).  "The new log" is VELMOX.TMP, or the copy of it beside a
// log on another mount.  The columns: what the log's name is, what the new
// log holds, the leases held (R: read, on the log; W: write, on the new
// log), and whether the BBS's opens of the log wait.
//
//   kScanned     the log       the condensed lines                           -     go through
//   kCompleted   the log       + the open run's lines; on the log's mount,   W     go through
//                              the log's owner, mode, attributes; on disk
//   kLeased      the log       as it was                                     R W   of the log wait
//   kCaughtUp    the log       + what the BBS added since the scan           R W   wait
//   kRenamed     the new log   + the old file's bytes, as they come          R W   wait (a writer of the old file
//                                                                                  goes on once R is let go)
//   kFollowed    the new log   every byte that reached the old file, or a    -     go through
//                              rescue file holds the rest
//   kLeftAsItIs  the log       (removed)                                     -     go through
//
// A failure before kRenamed changes nothing (the run removes VELMOX.TMP);
// after it, it is told as the log's condensing and what failed.
class LogReplacement {
 public:
  LogReplacement(FileSystem& fs, const FileRecord& log, const FileRecord& copy, ReadableFile& old,
                 TemporaryFile& condensed, const ScannedLog& scanned)
      : fs_(fs),
        log_(log),
        old_(old),
        condensed_(condensed),
        scanned_(scanned),
        replacement_(fs, condensed, log, copy, &old) {}
  ~LogReplacement() { LetTheLeasesGo(); }
  LogReplacement(const LogReplacement&) = delete;
  LogReplacement& operator=(const LogReplacement&) = delete;

  LogOutcome Run() {
    if (std::optional<LogOutcome> left = FirstLook()) return *left;
    if (std::optional<LogOutcome> left = Complete()) return *left;
    for (;;) {
      if (std::optional<LogOutcome> left = Lease()) return *left;
      CatchUp();
      if (Rename()) break;
      // Two mounts after all: the copy beside the log is made without the
      // leases, and leased in its turn.
      LetTheLeasesGo();
      replacement_.MoveToTargetsMount(/*known=*/true);
      if (std::optional<LogOutcome> left = LeaseTheNewLog()) return *left;
      replacement_.TakeOver();
      state_ = State::kCompleted;
    }
    return Follow();
  }

 private:
  enum class State { kScanned, kCompleted, kLeased, kCaughtUp, kRenamed, kFollowed, kLeftAsItIs };

  // Before anything is done: the BBS's order can be kept here, and no
  // program holds the log open for writing.
  std::optional<LogOutcome> FirstLook() {
    bool writer = false;
    if (std::optional<OrderProblem> problem = LookBeforeCondensing(fs_, old_, writer)) {
      return LeaveAsItIs(CannotKeepTheOrder(*problem));
    }
    if (writer) return LeaveAsItIs(HeldOpen());
    return std::nullopt;
  }

  // kScanned -> kCompleted: the slow part, before the log's lease, so that
  // the BBS never waits for it.  The new log is leased while it is still
  // this run's own file, before it takes the log's owner and mode: no other
  // account can open it first (every open of it waits from then on, once
  // it is the log too).
  std::optional<LogOutcome> Complete() {
    if (scanned_.open_run_start) {
      CopyStretch(old_, log_.shown, *scanned_.open_run_start, scanned_.text_end, condensed_.file());
    }
    // The new log takes the log's mode: made beside the log, in its
    // directory, where VELMOX.TMP lies elsewhere, so that it is never open
    // to an account that may not reach the log.
    const bool beside = condensed_.place().directory.info().id != log_.place.directory.info().id;
    replacement_.MoveToTargetsMount(/*known=*/beside);
    if (std::optional<LogOutcome> left = LeaseTheNewLog()) return left;
    replacement_.TakeOver();
    state_ = State::kCompleted;
    return std::nullopt;
  }

  // The write lease on the new log, refused while anyone else holds it open.
  std::optional<LogOutcome> LeaseTheNewLog() {
    switch (replacement_.file().TakeWriteLease()) {
      case LeaseState::kWriterOpen:
        return LeaveAsItIs(CannotKeepTheOrder({"another process holds " + replacement_.temporary().path() + " open",
                                               "close what holds " + replacement_.temporary().path() +
                                                   " open, and run velmox again"}));
      case LeaseState::kUnavailable: return LeaveAsItIs(CannotKeepTheOrder(NoLeaseProblem()));
      case LeaseState::kHeld: write_lease_ = true; break;
    }
    if (!stops_held_off_) stops_held_off_.emplace();
    return std::nullopt;
  }

  // kCompleted -> kLeased: the read lease on the log, refused while a
  // program holds it open for writing; broken, and the program's open
  // waits, when one opens it.
  std::optional<LogOutcome> Lease() {
    switch (old_.TakeReadLease()) {
      case LeaseState::kWriterOpen: return LeaveAsItIs(HeldOpen());
      case LeaseState::kUnavailable: return LeaveAsItIs(CannotKeepTheOrder(NoLeaseProblem()));
      case LeaseState::kHeld: read_lease_ = true; break;
    }
    // Watched from now on, so that a late writer's close is seen at once.
    old_.AwaitWrite(std::chrono::milliseconds(0));
    state_ = State::kLeased;
    return std::nullopt;
  }

  // kLeased -> kCaughtUp: the log is still the scanned file, and what the
  // BBS added since the scan is added to the new log.
  void CatchUp() {
    try {
      CheckUnchanged(fs_, log_, old_, scanned_);
      // Where a first rename found another mount, what was caught up then
      // is in the copy already.
      if (!caught_up_) taken_ = follow_start_ = FollowStart(old_, scanned_);
      caught_up_ = true;
      trailing_ctrl_z_ = CarryOver(old_, taken_, replacement_.file());
    } catch (const FileError& e) {
      throw ReplaceError(e, /*replaced=*/false);
    }
    state_ = State::kCaughtUp;
  }

  // kCaughtUp -> kRenamed; false: the new log is on another mount than the
  // log after all, and nothing was renamed.  The ending signals are held
  // off from here until the old file is followed to its end.
  bool Rename() {
    held_off_.emplace();
    if (!replacement_.Rename()) {
      held_off_.reset();
      return false;
    }
    renamed_at_ = fs_.Now();
    state_ = State::kRenamed;
    return true;
  }

  // kRenamed -> kFollowed: what reaches the old file goes to the new log,
  // which every other open waits for meanwhile, until no program holds the
  // old file open for writing, a signal comes, or the time is up.
  LogOutcome Follow() {
    LogOutcome outcome;
    const auto deadline = renamed_at_ + FollowTime(fs_);
    FollowedInto into(fs_, log_, old_, replacement_.file());
    std::optional<FileError> failure;
    std::optional<OpenWriter> still_writing;
    // A program whose open waited on the read lease goes on now, into the
    // old file; the write lease keeps every later open of the log waiting
    // until its bytes are in.
    ReleaseTheReadLease();
    try {
      FollowTheOldFile(into, failure, deadline, outcome);
    } catch (const FileError& e) {
      // A look that failed: what the old file holds is carried over, and
      // the failure told.
      if (!failure) failure = e;
      try {
        CarryOverOrRescue(into, failure);
      } catch (const FileError&) {
      }
    }
    LetTheLeasesGo();
    state_ = State::kFollowed;
    // Named once the BBS no longer waits: a look at /proc can take long.
    if (writer_left_) {
      (outcome.ending_signal ? outcome.still_writing : still_writing) = NameTheWriter(fs_, scanned_.log_id);
    }
    failure = replacement_.Finish(failure ? std::optional<FileError>(Rescued(*failure, into)) : std::nullopt);
    if (failure) {
      FileError told = failure->Told("the log " + log_.shown + " was condensed, but ", "");
      if (outcome.ending_signal) throw FailedBeforeASignal(told.what(), outcome.ending_signal);
      throw ReplaceError(told, /*replaced=*/true);
    }
    if (still_writing) throw LateWriterError(log_.shown, *still_writing);
    // The 0x1A went, and so did the bytes after it that nobody wrote over.
    // A 0x1A alone at the end, as a DOS program leaves every file it
    // writes, takes nothing with it: nothing to say.
    if (scanned_.ended_at_ctrl_z && follow_start_ > scanned_.text_end + 1) {
      outcome.dropped_after_ctrl_z = follow_start_ - scanned_.text_end - 1;
    }
    return outcome;
  }

  // The follow's loop: until no program holds the old file open for
  // writing, a signal comes, or `deadline` has passed.
  void FollowTheOldFile(FollowedInto& into, std::optional<FileError>& failure,
                        std::chrono::steady_clock::time_point deadline, LogOutcome& outcome) {
    for (int looks = 0;; ++looks) {
      CarryOverOrRescue(into, failure);
      if (int signal_number = TakeEndingSignal()) {
        outcome.ending_signal = signal_number;
        CarryOverOrRescue(into, failure);
        if (old_.TakeReadLease() == LeaseState::kHeld) {
          old_.ReleaseLease();
        } else {
          writer_left_ = true;
        }
        return;
      }
      LeaseState writers = old_.TakeReadLease();
      if (writers != LeaseState::kWriterOpen) {
        if (writers == LeaseState::kHeld) old_.ReleaseLease();
        CarryOverOrRescue(into, failure);
        return;
      }
      const auto now = fs_.Now();
      if (now >= deadline || looks > 100000) {
        CarryOverOrRescue(into, failure);
        writer_left_ = true;
        return;
      }
      old_.AwaitWrite(std::min<std::chrono::milliseconds>(
          kLateWriterLooks, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    }
  }

  // Carries what the old file holds over; from the first byte the new log
  // could not take, or once the old file was cut shorter than what was
  // taken, into a rescue file (`failure` then says why).
  void CarryOverOrRescue(FollowedInto& into, std::optional<FileError>& failure) {
    try {
      if (old_.Length() < taken_ && !into.rescuing()) {
        // Cut by a writer: not followed further; all it holds from now on
        // is kept beside the log.
        failure = FileError("follow", log_.shown + " (the replaced file)", "a program cut it short");
        into.Rescue();
        taken_ = 0;
      }
      // Nothing after the dropped stretch behind a 0x1A taken yet: a DOS
      // program that appends over the 0x1A (once the read lease let it in)
      // has its bytes kept from the first one it wrote.
      if (scanned_.ended_at_ctrl_z && taken_ == scanned_.length && !into.rescuing()) {
        taken_ = follow_start_ = FollowStart(old_, scanned_);
      }
      // A 0x1A carried over last, and a DOS program wrote over it in the old
      // file (before this look, or while the bytes after it were carried):
      // the new log, which nobody else writes while it is leased, takes
      // what it wrote in its place.  A DOS program writes over the last
      // byte alone, so a few rounds settle it.
      WritableFile& new_log = replacement_.file();
      for (int round = 0; round < 16; ++round) {
        if (trailing_ctrl_z_ && !into.rescuing() && !EndsWithCtrlZ()) {
          new_log.Truncate(new_log.Info().size - 1);
          --taken_;
          trailing_ctrl_z_ = false;
        }
        const std::uint64_t before = taken_;
        const std::uint64_t new_size = trailing_ctrl_z_ ? new_log.Info().size : 0;
        const bool ctrl_z = CarryOver(old_, taken_, into);
        if (taken_ == before) break;
        if (trailing_ctrl_z_ && !into.rescuing() && ReadBefore(old_, before, 1) != "\x1A") {
          new_log.Truncate(new_size - 1);
          taken_ = before - 1;
          trailing_ctrl_z_ = false;
          continue;
        }
        trailing_ctrl_z_ = ctrl_z && !into.rescuing();
        break;
      }
    } catch (const FileError& e) {
      if (into.rescuing()) {
        if (!rescue_failure_) rescue_failure_ = e;
        return;
      }
      // The new file is the log by now, whatever name it was written under.
      failure = e.path() == replacement_.file().path() && e.error() != 0
                    ? FileError(e.operation(), log_.shown, e.error())
                    : e;
      into.Rescue();
      CarryOverOrRescue(into, failure);
    }
  }

  // Whether the last byte taken from the old file is a 0x1A, as a DOS
  // program ends the file it appends to.
  bool EndsWithCtrlZ() {
    if (taken_ == 0 || old_.Length() < taken_) return false;
    return ReadBefore(old_, taken_, 1) == "\x1A";
  }

  // The failure told with where the bytes the new log lacks went.
  FileError Rescued(const FileError& failure, FollowedInto& into) {
    std::string note;
    try {
      std::string name = into.CloseRescue();
      if (!name.empty()) note = "; what the BBS wrote to the old log meanwhile is in " + name;
    } catch (const FileError& e) {
      if (!rescue_failure_) rescue_failure_ = e;
    }
    if (rescue_failure_) {
      note = (into.rescue_made()
                  ? "; what the BBS wrote to the old log meanwhile is in " + into.rescue_name() + " only in part ("
                  : std::string("; what the BBS wrote to the old log meanwhile is lost (")) +
             rescue_failure_->what() + ")";
    }
    return failure.Told("", note);
  }

  LogOutcome LeaveAsItIs(LogOutcome outcome) {
    LetTheLeasesGo();
    DiscardCondensedLog(condensed_);
    state_ = State::kLeftAsItIs;
    return outcome;
  }

  LogOutcome HeldOpen() {
    return LogOutcome{LogOutcome::Kind::kHeldOpen, NameTheWriter(fs_, scanned_.log_id), "", "", {}, 0, {}};
  }
  static LogOutcome CannotKeepTheOrder(const OrderProblem& problem) {
    return LogOutcome{LogOutcome::Kind::kOrderCannotBeKept, {}, problem.why, problem.fix, {}, 0, {}};
  }
  OrderProblem NoLeaseProblem() {
    return OrderProblem{WhyNoLease(fs_, old_.Info().owner), "run velmox as the log's owner, or as root"};
  }

  void ReleaseTheReadLease() {
    if (read_lease_) old_.ReleaseLease();
    read_lease_ = false;
  }
  // The write lease first: the BBS's opens of the new log go on, and only
  // then any of the old file.
  void LetTheLeasesGo() {
    if (write_lease_) replacement_.file().ReleaseLease();
    write_lease_ = false;
    ReleaseTheReadLease();
    held_off_.reset();
    stops_held_off_.reset();
  }

  FileSystem& fs_;
  const FileRecord& log_;
  ReadableFile& old_;
  TemporaryFile& condensed_;
  const ScannedLog& scanned_;
  Replacement replacement_;
  State state_ = State::kScanned;
  bool read_lease_ = false;
  bool write_lease_ = false;
  std::optional<SignalsHeldOff> held_off_;
  std::optional<StopsHeldOff> stops_held_off_;  // while a lease is held
  std::chrono::steady_clock::time_point renamed_at_;
  bool caught_up_ = false;
  bool writer_left_ = false;        // a writer still held the old file when the follow ended
  bool trailing_ctrl_z_ = false;    // the new log's last byte is the old file's 0x1A at taken_ - 1
  std::uint64_t follow_start_ = 0;  // where the old file's bytes are taken from after the scan
  std::uint64_t taken_ = 0;         // how far the new log (or the rescue) holds the old file's bytes
  std::optional<FileError> rescue_failure_;
};

}  // namespace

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
  if (scanned.ended_at_ctrl_z) {
    const std::uint64_t tail_start = scanned.tail_end - scanned.tail.size();
    scanned.after_text = scanned.text_end >= tail_start
                             ? scanned.tail.substr(static_cast<std::size_t>(scanned.text_end - tail_start))
                             : ReadBefore(log, std::min(scanned.length, scanned.text_end + kCheckedTail),
                                          static_cast<std::size_t>(std::min<std::uint64_t>(
                                              kCheckedTail, scanned.length - scanned.text_end)));
  }
  return scanned;
}

void DiscardCondensedLog(TemporaryFile& condensed) {
  if (std::optional<FileError> failure = condensed.Discard()) throw *failure;
}

std::string LateWriterError::Message(const std::string& log, const OpenWriter& writer, bool on_terminal) {
  OpenWriter shown = writer;
  shown.program = Shown(writer.program, on_terminal);
  return "the log " + log + " was condensed, but " + WriterShown(shown) +
         " still writes to the replaced file; what it writes from now on is not in the log";
}

std::optional<OrderProblem> WhyOrderCannotBeKept(FileSystem& fs, ReadableFile& log) {
  bool writer = false;
  return LookBeforeCondensing(fs, log, writer);
}

namespace {

std::optional<OrderProblem> LookBeforeCondensing(FileSystem& fs, ReadableFile& log, bool& writer) {
  // The BBS's order holds only where the leases see every writer.
  if (std::optional<std::string> why = WhyLeasesMissWriters(log.FileSystemType())) {
    return OrderProblem{*why, "keep the log on a local file system, or set CondenseLog=No"};
  }
  if (std::optional<std::chrono::seconds> lease_break = fs.LeaseBreakTime();
      lease_break && *lease_break < kShortestLeaseBreak) {
    return OrderProblem{"the kernel's lease-break-time is under 2 s",
                        "set /proc/sys/fs/lease-break-time to 2 or more (the kernel's default is 45)"};
  }
  switch (log.TakeReadLease()) {
    case LeaseState::kHeld: log.ReleaseLease(); break;
    case LeaseState::kWriterOpen: writer = true; break;
    case LeaseState::kUnavailable:
      return OrderProblem{WhyNoLease(fs, log.Info().owner), "run velmox as the log's owner, or as root"};
  }
  return std::nullopt;
}

}  // namespace

LogOutcome ReplaceLog(FileSystem& fs, const FileRecord& log, const FileRecord& copy, ReadableFile& open_log,
                      TemporaryFile& condensed, const ScannedLog& scanned) {
  if (!scanned.HoldsRuns()) {
    DiscardCondensedLog(condensed);
    return LogOutcome{LogOutcome::Kind::kNothingToKeep, {}, "", "", {}, 0, {}};
  }
  LogReplacement replacement(fs, log, copy, open_log, condensed, scanned);
  return replacement.Run();
}

}  // namespace velmox
