// velmox-view BULLETIN: shows a bulletin file in the terminal as a caller of
// the BBS would see it; with --html, writes it as a web page.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bulletin/html.h"
#include "bulletin/preview.h"
#include "driver/velmox.h"
#include "platform/fd.h"
#include "platform/file_record.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "text/shown.h"

namespace {

constexpr char kUsage[] =
    "usage: velmox-view [--color[=WHEN]] BULLETIN\n"
    "       velmox-view --html [--title TEXT] BULLETIN > page.html\n"
    "       velmox-view --css > velmox.css\n"
    "Shows a bulletin (code page 437 with @X colour codes) in the terminal as a\n"
    "caller of the BBS sees it, or writes it as one self-contained web page\n"
    "(its title the bulletin's title text, unless --title gives one), or writes\n"
    "the style sheet such pages use.\n"
    "Colours are shown when standard output is a terminal, NO_COLOR is not set\n"
    "and TERM is not dumb; --color=always or --color shows them anyway,\n"
    "--color=never never, --color=auto as said.  The bulletin must be a regular\n"
    "file of at most 16 MiB.\n";

// A bulletin is one screen's worth of rows; anything this large is not one,
// and is not read into memory.
constexpr std::size_t kLargestBulletin = 16 * 1024 * 1024;

enum class ColourChoice { kAuto, kAlways, kNever };

// A file that is not a bulletin: "<path>: not a bulletin: <reason>".
class NotABulletin : public std::runtime_error {
 public:
  NotABulletin(const std::string& path, const std::string& reason)
      : std::runtime_error(path + ": not a bulletin: " + reason) {}
};

void RefuseUnlessRegular(const std::string& path, const velmox::FileInfo& file) {
  if (file.type != velmox::FileType::kRegular) {
    throw NotABulletin(path, std::string("not a regular file (it is ") + velmox::KindOf(file) + ")");
  }
  if (file.size > kLargestBulletin) throw NotABulletin(path, "larger than 16 MiB");
}

// The bytes of the bulletin `path`.  Links are followed as a run follows
// them (another account's link only to that account's file); what they lead
// to is opened in the directory the walk holds, never waiting for a FIFO's
// writer; only a regular file of at most 16 MiB is read, however much it
// grows meanwhile.
std::string ReadBulletinFile(velmox::FileSystem& fs, const std::string& path) {
  velmox::FileRecord found = velmox::RecordFile(fs, path, path);
  auto open = [&] {
    try {
      return fs.OpenForReading(found.place);
    } catch (const velmox::FileError& e) {
      throw velmox::FileError("open", path, e.error());
    }
  };
  // A FIFO or a device is refused before it is opened at all, so that its
  // opening does nothing; the open file is looked at again below.
  if (!found.at_start) open();  // tells the system's reason
  if (!found.at_start) throw velmox::FileError("open", path, ENOENT);
  RefuseUnlessRegular(path, *found.at_start);
  std::unique_ptr<velmox::ReadableFile> file = open();
  velmox::FileInfo opened = file->Info();
  RefuseUnlessRegular(path, opened);
  // What was opened, not what the name led to a moment before: another file
  // put in its place meanwhile is not shown.
  if (opened.id != found.at_start->id) {
    throw velmox::FileError("open", path, "it is no longer the file that was found (something was put in its place)");
  }
  std::string bytes(static_cast<std::size_t>(opened.size), '\0');
  std::size_t have = 0;
  for (;;) {
    // One byte past the limit tells a file that has grown beyond it.
    if (bytes.size() - have < 64 * 1024) bytes.resize(std::min(bytes.size() + 64 * 1024, kLargestBulletin + 1));
    if (have == bytes.size()) throw NotABulletin(path, "larger than 16 MiB");
    std::size_t n = file->Read(bytes.data() + have, bytes.size() - have);
    if (n == 0) break;
    have += n;
  }
  bytes.resize(have);
  return bytes;
}

// Whether the colours are shown: as asked, or as on velmox's console.
bool ShowColours(ColourChoice choice) {
  if (choice != ColourChoice::kAuto) return choice == ColourChoice::kAlways;
  return velmox::WhatTerminalShows(velmox::kStandardOutput) == velmox::TerminalShows::kColours;
}

int Print(const std::string& text) {
  if (int error = velmox::WriteAll(velmox::kStandardOutput, text)) {
    std::fprintf(stderr, "velmox-view: cannot write to standard output: %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}

// A message on standard error; a name in it (the file as typed, a link of
// another account) has its control bytes shown as glyphs on a terminal and
// as \xHH elsewhere, so that none acts as a command.
void Complain(const std::string& message) {
  std::string line = "velmox-view: " + velmox::Shown(message, velmox::IsTerminal(velmox::kStandardError)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int UsageError(const std::string& message) {
  Complain(message);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> files;
  bool options = true, html = false, css = false;
  std::optional<std::string> title;
  ColourChoice colours = ColourChoice::kAuto;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && argument == "--version") {
      std::printf("velmox-view (Velmox) %s\n", velmox::Version);
      return 0;
    } else if (options && argument == "--html") {
      html = true;
    } else if (options && argument == "--css") {
      css = true;
    } else if (options && argument == "--title") {
      if (++i == argc) return UsageError("--title needs a text");
      title = argv[i];
    } else if (options && (argument == "--color" || argument == "--colour")) {
      colours = ColourChoice::kAlways;
    } else if (options && (argument.starts_with("--color=") || argument.starts_with("--colour="))) {
      std::string when = argument.substr(argument.find('=') + 1);
      if (when == "always") {
        colours = ColourChoice::kAlways;
      } else if (when == "never") {
        colours = ColourChoice::kNever;
      } else if (when == "auto") {
        colours = ColourChoice::kAuto;
      } else {
        return UsageError("--color takes always, never or auto, not \"" + when + "\"");
      }
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      return UsageError("unknown option " + argument);
    } else {
      files.push_back(argument);
    }
  }
  // --color does not change a page or the style sheet, so that it can sit in
  // an alias.
  if (css) {
    if (html || title || !files.empty()) return UsageError("--css goes alone");
    return Print(velmox::BulletinStyleSheet());
  }
  if (title && !html) return UsageError("--title goes with --html");
  if (files.size() != 1) return UsageError("name one bulletin file");
  try {
    std::string bytes = ReadBulletinFile(*velmox::MakeRealFileSystem(), files[0]);
    if (html) return Print(velmox::BulletinAsHtml(bytes, title ? *title : velmox::BulletinTitle(bytes)));
    return Print(ShowColours(colours) ? velmox::PreviewBulletin(bytes) : velmox::PlainBulletin(bytes));
  } catch (const velmox::FileError& e) {
    Complain(e.what());
  } catch (const NotABulletin& e) {
    Complain(e.what());
  } catch (const std::bad_alloc&) {
    Complain(files[0] + ": not enough memory to show it");
  } catch (const std::exception& e) {
    Complain(files[0] + ": " + e.what());
  }
  return 1;
}
