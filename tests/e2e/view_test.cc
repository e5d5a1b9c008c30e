// The real velmox-view binary: colours on a terminal and plain text anywhere
// else, and which files it agrees to read.  Its standard output is a pipe or
// a pseudo-terminal made here, so that it sees what a sysop's shell gives it.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bulletin/preview.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/scratch_directory.h"

// POSIX leaves it to the program to declare this pointer. The array behind it ends with a null
// pointer, and Environment walks it up to there.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using velmox::test::ReadWholeFile;
using velmox::test::WriteWholeFile;

// Only standard output changes between the two; standard error is a pipe in both, so the messages
// can be read apart from the text.
enum class Output { kPipe, kTerminal };

// What one run left behind. When no pipe or pseudo-terminal could be made, it is returned with
// these starting values, so a test that expects a status of 0, 1 or 2 fails.
struct Shown {
  int status = -1;  // -1: ended by a signal
  bool hung = false;
  std::string out;
  std::string err;
};

using velmox::test::Example;

// The environment of the test with NO_COLOR and TERM taken out, then
// `settings` put in ("NAME=value").
std::vector<std::string> Environment(const std::vector<std::string>& settings) {
  // Both names change what the program colours, so values from the shell that started the tests
  // must not leak into a case. A case without TERM in its settings runs with TERM really absent,
  // not empty.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // The equals sign is part of the prefix, so a longer name such as TERMINFO is kept.
    if (entry.starts_with("NO_COLOR=") || entry.starts_with("TERM=")) continue;
    env.push_back(entry);
  }
  // Only the two names above are taken out. A setting with another name that the environment
  // already has would stand in the list twice.
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

// Runs velmox-view in `dir` with its standard output on a pipe or on a
// pseudo-terminal (raw, so that LF stays LF) and its errors on a pipe.  A run
// that has not ended after a long while is killed and counts as hung, so that
// a hang fails the test instead of stopping CTest.
Shown RunView(const fs::path& dir, const std::vector<std::string>& arguments, Output output,
              const std::vector<std::string>& settings = {"TERM=xterm"}) {
  Shown shown;
  // In both arrays [0] is the end the test reads and [1] the end the child writes.
  int out[2], err[2];
  if (output == Output::kPipe) {
    if (::pipe(out) != 0) return shown;
  } else {
    struct termios raw;
    ::cfmakeraw(&raw);
    // The master side goes into out[0] and the slave side into out[1], which matches the two ends
    // of a pipe, so the code below need not know which one it has.
    if (::openpty(&out[0], &out[1], nullptr, &raw, nullptr) != 0) return shown;
  }
  if (::pipe(err) != 0) return shown;
  // The pointers in envp point into these strings, so the vector must live, unchanged, until
  // execve. All the lists are built before the fork, which leaves the child little more than
  // system calls to make.
  std::vector<std::string> env = Environment(settings);
  std::vector<char*> argv{const_cast<char*>(VELMOX_VIEW_BINARY)}, envp;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The child sets up its directory and descriptors and becomes velmox-view; the parent goes on
  // below, collects both outputs and reaps it.
  pid_t pid = ::fork();
  if (pid == 0) {
    // With an empty standard input the program can neither wait for the keyboard nor take input
    // meant for the test.
    int null = ::open("/dev/null", O_RDONLY);
    // 127 is what a shell reports for a command it could not start, and no test here expects it,
    // so a failed setup cannot pass for an answer of the program.
    if (::chdir(dir.c_str()) != 0 || null < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Descriptors 0 to 2 are copies by now. The originals would otherwise be inherited by
    // velmox-view, read ends included.
    for (int fd : {null, out[0], out[1], err[0], err[1]}) ::close(fd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Generous: the runs here take milliseconds; this only tells a hang.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Both streams are watched at once. Reading one to its end first could lock up both processes,
  // with the child blocked on the other one once its buffer is full.
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&shown.out, &shown.err};
  // Streams not yet at their end. The end is only seen once no process holds a write end, which is
  // why the parent has just closed its own copies.
  int open = 2;
  while (open > 0) {
    // Worked out anew on each turn, so the limit covers the whole run and a program that keeps
    // writing cannot extend it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      shown.hung = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // A failed poll, as when a signal interrupts it, is tried again with the time that is left. A
    // timeout returns 0 with no events, and the next turn then finds the deadline passed.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a closed writer may be reported as POLLHUP
      // alone, and the read is what tells that the stream has ended.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        // Appended by length, as the output may hold NULs; the 16 MiB bulletin consists of nothing
        // else.
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {  // a terminal whose last writer closed it gives EIO
        ::close(fds[i].fd);
        // poll passes over an entry with a negative descriptor, and the loop after this one sees
        // that it is closed already.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Only a run that was killed as hung still has descriptors open here.
  for (const struct pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An end by a signal, the SIGKILL above included, leaves the -1.
  if (WIFEXITED(status)) shown.status = WEXITSTATUS(status);
  return shown;
}

// Gives each test its own copy of the example bulletin in dir_. Runs start in that directory, so a
// file is named without its path and the messages can be compared as whole texts.
class ViewTest : public velmox::test::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the copy is put into its dir_.
    ScratchDirectoryTest::SetUp();
    fs::copy_file(Example("expected/bulletin.pcb"), dir_ / "bulletin.pcb");
  }
  Shown Run(const std::vector<std::string>& arguments, Output output = Output::kPipe,
            const std::vector<std::string>& settings = {"TERM=xterm"}) {
    Shown shown = RunView(dir_, arguments, output, settings);
    // The check does not stop the test, so the caller still gets whatever was written before the
    // kill.
    EXPECT_FALSE(shown.hung) << "velmox-view did not end";
    return shown;
  }
};

// The sample in the README's section on what the bulletin looks like.
std::string ReadmeSample() {
  std::string readme = ReadWholeFile(fs::path(VELMOX_SOURCE_DIR) / "README.md");
  std::size_t section = readme.find("## What the bulletin looks like");
  // If the heading is missing, section is npos and this search finds nothing either, so one check
  // after both is enough.
  std::size_t start = readme.find("```\n", section);
  if (section == std::string::npos || start == std::string::npos) return "";
  // Steps over the fence itself, three backticks and an LF. The sample then runs up to the closing
  // fence and keeps its last LF, as the expected file needs.
  start += 4;
  return readme.substr(start, readme.find("```\n", start) - start);
}

// Ties three texts together: what the program prints, the expected file and the README. A change
// to the layout has to be made in all of them.
TEST_F(ViewTest, ThePlainTextOfTheExampleIsTheReadmeSample) {
  Shown shown = Run({"bulletin.pcb"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.out, ReadWholeFile(Example("expected/bulletin.txt")));
  EXPECT_EQ(ReadmeSample(), ReadWholeFile(Example("expected/bulletin.txt")));
}

TEST_F(ViewTest, ColoursOnATerminalPlainTextElsewhere) {
  const std::string bulletin = ReadWholeFile(dir_ / "bulletin.pcb");
  // The expected colours come from the library function, called in this process. So the test
  // settles when colours are chosen and that the bytes arrive unchanged, not whether the colours
  // themselves are right.
  const std::string coloured = velmox::PreviewBulletin(bulletin);
  const std::string plain = ReadWholeFile(Example("expected/bulletin.txt"));
  // The cases fix an order of precedence: always or never on the command line decides first, then
  // NO_COLOR and TERM=dumb, and last whether the output is a terminal. For example, always gives
  // colours even with TERM=dumb, while auto with NO_COLOR=1 gives none.
  struct {
    const char* name;
    Output output;
    std::vector<std::string> settings;
    std::vector<std::string> options;
    bool colours;
  } cases[] = {
      {"a pipe", Output::kPipe, {"TERM=xterm"}, {}, false},
      {"a terminal", Output::kTerminal, {"TERM=xterm"}, {}, true},
      {"a terminal, TERM not set", Output::kTerminal, {}, {}, true},
      {"a terminal, NO_COLOR set", Output::kTerminal, {"TERM=xterm", "NO_COLOR=1"}, {}, false},
      {"a terminal, NO_COLOR empty is not set", Output::kTerminal, {"TERM=xterm", "NO_COLOR="}, {}, true},
      {"a dumb terminal", Output::kTerminal, {"TERM=dumb"}, {}, false},
      {"a pipe, --color=always", Output::kPipe, {"TERM=xterm"}, {"--color=always"}, true},
      {"a pipe, --color alone is always", Output::kPipe, {"TERM=xterm"}, {"--color"}, true},
      {"a pipe, --colour", Output::kPipe, {"TERM=xterm"}, {"--colour"}, true},
      {"a pipe, --color=never", Output::kPipe, {"TERM=xterm"}, {"--color=never"}, false},
      {"a pipe, --color=auto", Output::kPipe, {"TERM=xterm"}, {"--color=auto"}, false},
      {"a terminal, --color=always", Output::kTerminal, {"TERM=xterm"}, {"--color=always"}, true},
      {"a terminal, --color alone", Output::kTerminal, {"TERM=xterm"}, {"--color"}, true},
      {"a terminal, --color=never", Output::kTerminal, {"TERM=xterm"}, {"--color=never"}, false},
      {"a terminal, --color=auto", Output::kTerminal, {"TERM=xterm"}, {"--color=auto"}, true},
      {"--color=always over NO_COLOR", Output::kTerminal, {"TERM=xterm", "NO_COLOR=1"}, {"--color=always"}, true},
      {"--color=always over TERM=dumb", Output::kTerminal, {"TERM=dumb"}, {"--color=always"}, true},
      {"--color=auto with NO_COLOR", Output::kTerminal, {"TERM=xterm", "NO_COLOR=1"}, {"--color=auto"}, false},
      {"the last --color counts", Output::kPipe, {"TERM=xterm"}, {"--color=always", "--color=never"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back("bulletin.pcb");
    Shown shown = Run(arguments, c.output, c.settings);
    EXPECT_EQ(shown.status, 0) << c.name;
    EXPECT_EQ(shown.err, "") << c.name;
    EXPECT_EQ(shown.out, c.colours ? coloured : plain) << c.name;
    // Not implied by the comparison above, which would also pass if the expected file itself held
    // an ESC.
    if (!c.colours) {
      EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << c.name;
    }
  }
}

TEST_F(ViewTest, PagesAndTheStyleSheetHaveNoTerminalColours) {
  Shown page = Run({"--html", "bulletin.pcb"}, Output::kTerminal);
  EXPECT_EQ(page.status, 0);
  EXPECT_TRUE(page.out.starts_with("<!DOCTYPE html>\n"));
  EXPECT_EQ(page.out.find('\x1b'), std::string::npos);
  // --color may come from an alias; it changes neither.
  EXPECT_EQ(Run({"--color=always", "--html", "bulletin.pcb"}).out, page.out);
  // The style sheet needs no bulletin. It must be the same with a colour option on a pipe as
  // without one on a terminal.
  Shown css = Run({"--color", "--css"});
  EXPECT_EQ(css.status, 0);
  EXPECT_EQ(css.out, Run({"--css"}, Output::kTerminal).out);
}

TEST_F(ViewTest, ABadColorValueIsAUsageError) {
  // Values are matched exactly, capitals included. An empty value is refused too, although --color
  // without an equals sign means always.
  for (const char* option : {"--color=yes", "--color=", "--color=ALWAYS"}) {
    Shown shown = Run({option, "bulletin.pcb"});
    // Status 2 is for a wrong command line; a file that cannot be shown gives 1.
    EXPECT_EQ(shown.status, 2) << option;
    EXPECT_EQ(shown.out, "") << option;
    EXPECT_TRUE(shown.err.starts_with("velmox-view: --color takes always, never or auto, not \"")) << shown.err;
    EXPECT_NE(shown.err.find("usage: velmox-view"), std::string::npos) << option;
  }
}

// Makes a sparse file of `size` bytes.
void Sparse(const fs::path& path, std::uintmax_t size) {
  // The file starts empty and is then extended. The added part reads as NULs and, where the file
  // system supports holes, takes up no disk space.
  WriteWholeFile(path, "");
  fs::resize_file(path, size);
}

TEST_F(ViewTest, OnlyARegularFileOfAtMost16MiBIsRead) {
  constexpr std::uintmax_t k16MiB = 16 * 1024 * 1024;
  // Nothing ever opens this FIFO for writing. A plain blocking open for reading would wait
  // forever, and the run would be reported as hung.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.pcb").c_str(), 0600), 0);
  fs::create_directory(dir_ / "directory.pcb");
  // The link must be judged by the device it leads to, whose data never ends.
  fs::create_symlink("/dev/zero", dir_ / "zero.pcb");
  Sparse(dir_ / "17mib.pcb", 17 * 1024 * 1024);
  // One byte past the limit, against the file of exactly 16 MiB at the end of the test, which is
  // shown.
  Sparse(dir_ / "over.pcb", k16MiB + 1);
  struct {
    const char* path;
    std::string err;
  } cases[] = {
      {"fifo.pcb", "velmox-view: fifo.pcb: not a bulletin: not a regular file (it is a FIFO)\n"},
      {"directory.pcb", "velmox-view: directory.pcb: not a bulletin: not a regular file (it is a directory)\n"},
      {"/dev/zero", "velmox-view: /dev/zero: not a bulletin: not a regular file (it is a character device)\n"},
      {"zero.pcb", "velmox-view: zero.pcb: not a bulletin: not a regular file (it is a character device)\n"},
      {"17mib.pcb", "velmox-view: 17mib.pcb: not a bulletin: larger than 16 MiB\n"},
      {"over.pcb", "velmox-view: over.pcb: not a bulletin: larger than 16 MiB\n"},
      {"missing.pcb", "velmox-view: cannot open missing.pcb: No such file or directory\n"},
      // A name's control bytes (ESC, a C1 CSI) never reach the terminal or the mail.
      {"no\x1b[2Jsuch\xC2\x9B.pcb",
       "velmox-view: cannot open no\\x1B[2Jsuch\\xC2\\x9B.pcb: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    // The empty mode stands for no option. Page output must refuse the same files with the same
    // words.
    for (const char* mode : {"", "--html"}) {
      std::vector<std::string> arguments{c.path};
      if (*mode != '\0') arguments.insert(arguments.begin(), mode);
      Shown shown = Run(arguments);
      EXPECT_EQ(shown.status, 1) << c.path << " " << mode;
      EXPECT_EQ(shown.out, "") << c.path << " " << mode;
      EXPECT_EQ(shown.err, c.err) << c.path << " " << mode;
    }
  }
  // On a terminal, as the PC showed them: their glyphs.
  std::string on_terminal = velmox::test::OnATerminal(VELMOX_VIEW_BINARY, dir_, {"no\x1b[2Jsuch\xC2\x9B.pcb"});
  if (on_terminal != "no pseudo-terminal") {
    // Each byte becomes its code page 437 glyph: ESC an arrow, and C2 9B two characters, not one
    // control character. The line ends in CR LF, as this terminal is not the raw one that RunView
    // makes.
    EXPECT_EQ(on_terminal, "velmox-view: cannot open no\u2190[2Jsuch\u252C\u00A2.pcb: No such file or directory\r\n");
  }
  // A bulletin of exactly the limit is shown (its NULs as NULs).
  Sparse(dir_ / "16mib.pcb", k16MiB);
  Shown shown = Run({"16mib.pcb"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  // 16,777,217 bytes, one more than the file: text without a line end gets an LF, as the bulletin
  // in the last test does too.
  EXPECT_EQ(shown.out.size(), k16MiB + 1);
}

TEST_F(ViewTest, RunningOutOfMemoryEndsWithAMessage) {
#ifdef VELMOX_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
  // Exactly at the size limit, so the file is not refused for its size and the run gets as far as
  // needing the memory.
  Sparse(dir_ / "16mib.pcb", 16 * 1024 * 1024);
  velmox::test::ProcessOutcome run = velmox::test::Process(VELMOX_VIEW_BINARY, dir_, {"16mib.pcb"}, [] {
                                       struct rlimit limit {
                                         // 32 << 20 is 33,554,432 bytes, as both soft and hard
                                         // limit. The bulletin alone would fill half of that,
                                         // before the program's own code and the output are
                                         // counted.
                                         32 << 20, 32 << 20
                                       };
                                       ::setrlimit(RLIMIT_AS, &limit);
                                     }).Wait();
  EXPECT_EQ(run.status, 1) << "signal " << run.signal;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "velmox-view: 16mib.pcb: not enough memory to show it\n");
}

// Whether `text` is well-formed UTF-8: every character in its shortest form,
// no UTF-16 surrogate, nothing beyond U+10FFFF.
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The leading bits give the length: 0 is one byte, 110 two, 1110 three and 11110 four.
    // Anything else, such as a continuation byte in first place, gets 0 and is refused.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The shift leaves just the lead byte's own data bits: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. E2 94 80 starts as 2, becomes 0x94 after the second byte and 0x2500 after the
    // third.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. C0 AF decodes to 0x2F,
    // which is below 0x80 and therefore an overlong form.
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

TEST_F(ViewTest, ThePageIsUtf8WhateverBytesTheTitleHolds) {
  ASSERT_FALSE(IsUtf8("\xC0\xAF"));  // the check itself tells an overlong form
  // Each byte that is not part of a well-formed character turns into one U+FFFD of its own, so the
  // three bytes of a surrogate give three. The slash case is split into two literals because the b
  // would otherwise be read as another hex digit.
  struct {
    const char* name;
    std::string title;
    std::string shown;
  } cases[] = {
      {"Latin-1", "Caf\xE9 \xE0 Sorvik", "Caf\uFFFD \uFFFD Sorvik"},
      {"a cut-off character", "Runs \xE2\x94", "Runs \uFFFD\uFFFD"},
      {"an overlong slash",
       "a\xC0\xAF"
       "b",
       "a\uFFFD\uFFFDb"},
      {"a surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a lone continuation byte", "\x80x\xBF", "\uFFFDx\uFFFD"},
      {"UTF-8 stays as it is", "Caf\u00E9 \u2500 \U0001F4EC", "Caf\u00E9 \u2500 \U0001F4EC"},
  };
  for (const auto& c : cases) {
    Shown page = Run({"--html", "--title", c.title, "bulletin.pcb"});
    EXPECT_EQ(page.status, 0) << c.name;
    // Checks the whole page, so a raw byte of the title fails the test wherever it turns up.
    EXPECT_TRUE(IsUtf8(page.out)) << c.name;
    EXPECT_NE(page.out.find("<title>" + c.shown + "</title>"), std::string::npos) << c.name;
  }
}

bool IsRoot() { return ::geteuid() == 0; }

// Any account but root's would do. The number serves as group too, and chown does not need an
// account of that name to exist.
constexpr uid_t kNobody = 65534;

// A link that another account planted in the bulletin's place.
TEST_F(ViewTest, AnotherAccountsLinkLeadsOnlyToThatAccountsFile) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to give links and files to another account";
  const std::string secret = "root:$6$velmox-secret-hash:19000:0:99999:7:::\n";
  WriteWholeFile(dir_ / "secret", secret);
  // Root can read the file whatever its mode, so a refusal has to come from the program's own
  // check and not from the file's permissions.
  ASSERT_EQ(::chmod((dir_ / "secret").c_str(), 0600), 0);
  WriteWholeFile(dir_ / "theirs.pcb", "@X0ETheir own bulletin");
  ASSERT_EQ(::chown((dir_ / "theirs.pcb").c_str(), kNobody, kNobody), 0);
  // lchown changes the link itself. chown would follow it and give the target away, after which
  // link and file would belong to the same account.
  auto link = [&](const std::string& name, const std::string& target, uid_t owner) {
    fs::create_symlink(target, dir_ / name);
    ASSERT_EQ(::lchown((dir_ / name).c_str(), owner, owner), 0);
  };
  link("planted.pcb", (dir_ / "secret").string(), kNobody);
  link("relative.pcb", "secret", kNobody);
  // Both ends of this chain are root's and only the link in the middle is not, so comparing the
  // first link with the final file would not be enough.
  link("mine.pcb", "planted.pcb", 0);  // root's own link to the planted one
  link("fair.pcb", "theirs.pcb", kNobody);
  for (const char* name : {"planted.pcb", "relative.pcb", "mine.pcb"}) {
    for (bool html : {false, true}) {
      std::vector<std::string> arguments{name};
      if (html) arguments.insert(arguments.begin(), "--html");
      Shown shown = Run(arguments);
      EXPECT_EQ(shown.status, 1) << name;
      EXPECT_EQ(shown.out, "") << name;
      EXPECT_EQ(shown.err, "velmox-view: cannot follow the link " + std::string(name) +
                               ": it belongs to another account than the file it leads to\n")
          << name;
      // Looks through both streams, so that the contents cannot slip out in an error message
      // either.
      EXPECT_EQ((shown.out + shown.err).find("velmox-secret-hash"), std::string::npos) << name;
    }
  }
  // Link and file have the same owner here, so the link is followed although neither belongs to
  // root, who runs the program.
  Shown fair = Run({"fair.pcb"});
  EXPECT_EQ(fair.status, 0);
  EXPECT_EQ(fair.out, "Their own bulletin\n");
}

}  // namespace
