#include "platform/posix/open_files.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/holding_process.h"
#include "support/mailer.h"
#include "support/process.h"
#include "support/scratch_directory.h"

namespace velmox {
namespace {

using test::HoldingProcess;
using test::Opens;

constexpr char kMailer[] = "bbs mailer\xe9";  // a space and a byte above 127, as the kernel keeps them
constexpr uid_t kNobody = 65534;

FileId IdOf(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The writer FindOpenWriter finds, when the look could be made.
std::optional<OpenWriter> Writer(FileId id) {
  WriterSearch search = FindOpenWriter(id);
  EXPECT_EQ(search.cannot_tell, "");
  return search.writer;
}

std::string Describe(const std::optional<OpenWriter>& writer) {
  if (!writer) return "nothing";
  return writer->program + " (process " + std::to_string(writer->pid) + ")";
}

class OpenFilesTest : public test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    log_ = (dir_ / "MAIL LOG.TXT").string();
    Write("MAIL LOG.TXT", "one run\r\n");
    Write("OTHER.LOG", "");
  }
  std::string log_;
};

TEST_F(OpenFilesTest, OnlyADescriptorOpenForWritingCounts) {
  struct Case {
    const char* what;
    std::vector<int> opens;  // the child's opens of the log, in order
    bool then_closed;        // the child closes them again before the look
    bool found;
  };
  const Case cases[] = {
      {"appending", {O_WRONLY | O_APPEND}, false, true},
      {"reading and writing", {O_RDWR}, false, true},
      {"reading only", {O_RDONLY}, false, false},
      {"a reader first, then a writer", {O_RDONLY, O_RDONLY, O_WRONLY | O_APPEND}, false, true},
      {"closed before the look", {O_WRONLY | O_APPEND}, true, false},
  };
  for (const Case& c : cases) {
    std::string log = log_;
    HoldingProcess child(kMailer, [&c, log] {
      std::vector<int> fds;
      for (int flags : c.opens) {
        int fd = ::open(log.c_str(), flags);
        if (fd < 0) return false;
        fds.push_back(fd);
      }
      if (c.then_closed) {
        for (int fd : fds) ::close(fd);
      }
      return true;
    });
    ASSERT_TRUE(child.Ready()) << c.what;
    std::optional<OpenWriter> writer = Writer(IdOf(log_));
    if (c.found) {
      ASSERT_TRUE(writer.has_value()) << c.what;
      EXPECT_EQ(writer->pid, child.pid()) << c.what;
      EXPECT_EQ(writer->program, kMailer) << c.what;
    } else {
      EXPECT_FALSE(writer.has_value()) << c.what << ": " << Describe(writer);
    }
  }
}

TEST_F(OpenFilesTest, TheWriterIsFoundAmongReaders) {
  std::vector<std::unique_ptr<HoldingProcess>> readers;
  for (int i = 0; i < 3; ++i) readers.push_back(std::make_unique<HoldingProcess>("bbs-reader", Opens(log_, O_RDONLY)));
  HoldingProcess writer("bbs-mailer", Opens(log_, O_WRONLY | O_APPEND));
  for (int i = 0; i < 3; ++i) readers.push_back(std::make_unique<HoldingProcess>("bbs-reader", Opens(log_, O_RDONLY)));
  for (const auto& reader : readers) ASSERT_TRUE(reader->Ready());
  ASSERT_TRUE(writer.Ready());
  std::optional<OpenWriter> found = Writer(IdOf(log_));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->pid, writer.pid());
  EXPECT_EQ(found->program, "bbs-mailer");
}

// The log a writer holds is found by what it is, not by its name: renamed,
// replaced or deleted, the file the writer writes into is the one scanned.
TEST_F(OpenFilesTest, TheFileIsFoundByDeviceAndInodeWhateverItsNameIsNow) {
  FileId log = IdOf(log_);
  HoldingProcess child(kMailer, Opens(log_, O_WRONLY | O_APPEND));
  ASSERT_TRUE(child.Ready());
  Write("VELMOX.TMP", "condensed\r\n");
  ASSERT_EQ(::rename((dir_ / "VELMOX.TMP").c_str(), log_.c_str()), 0);
  EXPECT_EQ(Describe(Writer(log)), Describe(OpenWriter{child.pid(), kMailer}));
  // The new log under the old name is not the one the child has open.
  EXPECT_EQ(Describe(Writer(IdOf(log_))), "nothing");
  ASSERT_EQ(::unlink(log_.c_str()), 0);
  EXPECT_EQ(Describe(Writer(log)), Describe(OpenWriter{child.pid(), kMailer}));
}

TEST_F(OpenFilesTest, AnotherFileOpenForWritingIsNotTheLog) {
  HoldingProcess child(kMailer, Opens((dir_ / "OTHER.LOG").string(), O_WRONLY | O_APPEND));
  HoldingProcess reader(kMailer, Opens(log_, O_RDONLY));
  ASSERT_TRUE(child.Ready());
  ASSERT_TRUE(reader.Ready());
  EXPECT_EQ(Describe(Writer(IdOf(log_))), "nothing");
  FileId other = IdOf(dir_ / "OTHER.LOG");
  EXPECT_EQ(Describe(Writer(other)), Describe(OpenWriter{child.pid(), kMailer}));
  // The same inode number on another file system is another file.
  EXPECT_EQ(Describe(Writer(FileId{other.device + 1, other.inode})), "nothing");
}

TEST_F(OpenFilesTest, ThisProcessItselfIsNeverCounted) {
  int fd = ::open(log_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::optional<OpenWriter> writer = Writer(IdOf(log_));
  ::close(fd);
  EXPECT_EQ(Describe(writer), "nothing");
}

// A process that has ended holds no file any more, even before its parent
// has collected its exit status.
TEST_F(OpenFilesTest, AnEndedProcessIsPassedOver) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::open(log_.c_str(), O_WRONLY | O_APPEND) < 0) ::_exit(1);
    ::_exit(0);
  }
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // ended, not yet reaped
  std::optional<OpenWriter> writer = Writer(IdOf(log_));
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Describe(writer), "nothing");
}

// Runs FindOpenWriter(id) in a forked process of account `uid` and gives the
// pid it found (0: none, -1: the look could not be made).
int LookAs(uid_t uid, FileId id) {
  int result[2];
  if (::pipe(result) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(result[0]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
    std::optional<OpenWriter> writer = FindOpenWriter(id).writer;
    int found = writer ? writer->pid : 0;
    ::_exit(::write(result[1], &found, sizeof found) == sizeof found ? 0 : 1);
  }
  ::close(result[1]);
  int found = -1;
  if (pid < 0 || ::read(result[0], &found, sizeof found) != sizeof found) found = -1;
  ::close(result[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return found;
}

// Opens `path` as account `uid`, creating it in a directory all may write.
// `dumpable` says whether the process lets its own account see its files
// afterwards, as a program started after the change of account would.
std::function<bool()> OpensAs(uid_t uid, std::string path, bool dumpable) {
  return [uid, path, dumpable] {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) return false;
    if (dumpable && ::prctl(PR_SET_DUMPABLE, 1) != 0) return false;
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644) >= 0;
  };
}

TEST_F(OpenFilesTest, RootSeesTheWritersOfEveryAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start a process as another account";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  std::string log = (dir_ / "NOBODY.LOG").string();
  HoldingProcess child(kMailer, OpensAs(kNobody, log, false));
  ASSERT_TRUE(child.Ready());
  EXPECT_EQ(Describe(Writer(IdOf(log))), Describe(OpenWriter{child.pid(), kMailer}));
}

TEST_F(OpenFilesTest, AnotherAccountSeesOnlyItsOwnWriters) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the look as another account";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(log_.c_str(), 0666), 0);
  // Root's writer is not there for nobody's look, and the look goes on past it.
  HoldingProcess root_writer(kMailer, Opens(log_, O_WRONLY | O_APPEND));
  ASSERT_TRUE(root_writer.Ready());
  EXPECT_EQ(LookAs(kNobody, IdOf(log_)), 0);
  HoldingProcess nobody_writer(kMailer, OpensAs(kNobody, log_, true));
  ASSERT_TRUE(nobody_writer.Ready());
  EXPECT_EQ(LookAs(kNobody, IdOf(log_)), nobody_writer.pid());
}

TEST_F(OpenFilesTest, AWriterThreadIsFoundWhereverItsDescriptorsAre) {
#ifdef VELMOX_TESTS_UNDER_QEMU
  GTEST_SKIP() << "under qemu-user a process's name in /proc is the emulator's, not the program's";
#endif
  for (test::Mailer::Kind kind : {test::Mailer::kLeaderExited, test::Mailer::kOwnDescriptorTable}) {
    test::Mailer writer(kind, log_, "a line\r\n", "another\r\n");
    ASSERT_TRUE(writer.ok()) << kind;
    std::optional<OpenWriter> found = Writer(IdOf(log_));
    ASSERT_TRUE(found.has_value()) << kind;
    EXPECT_EQ(found->pid, writer.pid()) << kind;
    EXPECT_EQ(found->program, "bbsmailer") << kind;
  }
}

// Runs FindOpenWriter on the log in a forked process, after `prepare` (a
// limit, a namespace), and gives what it said: "writer <pid>", "nothing" or
// "cannot tell: <why>"; "not prepared" when `prepare` failed.
std::string LookAfter(const std::function<bool()>& prepare, FileId id) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(result[0]);
    std::string said = "not prepared";
    if (prepare()) {
      WriterSearch search = FindOpenWriter(id);
      said = !search.cannot_tell.empty() ? "cannot tell: " + search.cannot_tell
             : search.writer             ? "writer " + std::to_string(search.writer->pid)
                                         : "nothing";
    }
    ::_exit(::write(result[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  ::close(result[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(result[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return said;
}

// The highest descriptor number in use, plus one.
int DescriptorsInUse() {
  int highest = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  return highest;  // the iterator's own descriptor is among them
}

// A look that cannot be made says so, instead of finding nobody.
TEST_F(OpenFilesTest, ALookThatCannotBeMadeSaysWhy) {
#ifdef VELMOX_TESTS_UNDER_QEMU
  GTEST_SKIP() << "under qemu-user the emulator answers the program's reads of its own /proc entries, so a pid "
                  "namespace's /proc does not show as one";
#endif
  HoldingProcess child(kMailer, Opens(log_, O_WRONLY | O_APPEND));
  ASSERT_TRUE(child.Ready());
  const FileId log = IdOf(log_);
  EXPECT_EQ(LookAfter([] { return true; }, log), "writer " + std::to_string(child.pid()));
  // Too few descriptors left to open /proc's directories.
  EXPECT_EQ(LookAfter(
                [] {
                  // Every descriptor taken but one.
                  rlimit limit{};
                  ::getrlimit(RLIMIT_NOFILE, &limit);
                  limit.rlim_cur = static_cast<rlim_t>(DescriptorsInUse() + 8);
                  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
                  int last = -1;
                  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) last = fd;
                  return errno == EMFILE && ::close(last) == 0;
                },
                log)
                .rfind("cannot tell: ", 0),
            0u);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, for a mount and a pid namespace of the look's own";
  if (!velmox::test::CanMakeAMountNamespace()) {
    GTEST_SKIP() << "no mount namespace can be made here (a chroot, or a container that forbids it)";
  }
  // No /proc.
  EXPECT_EQ(LookAfter(
                [] {
                  return ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::umount2("/proc", MNT_DETACH) == 0;
                },
                log),
            "cannot tell: /proc is not mounted");
  // A pid namespace of its own, with its own /proc: the writer is outside.
  EXPECT_EQ(LookAfter(
                [] {
                  if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return false;
                  pid_t inner = ::fork();  // the namespace's first process
                  if (inner != 0) {
                    int status = 1;
                    ::waitpid(inner, &status, 0);
                    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
                  }
                  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
                },
                log),
            "cannot tell: this run is in a pid namespace of its own, which hides the processes outside it");
}

}  // namespace
}  // namespace velmox
