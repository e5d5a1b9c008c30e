#include "driver/view.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "bulletin/html.h"
#include "bulletin/preview.h"
#include "driver/version.h"
#include "platform/file_record.h"

namespace velmox {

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

// A file that is not a bulletin: "<path>: not a bulletin: <reason>".
class NotABulletin : public std::runtime_error {
 public:
  NotABulletin(const std::string& path, const std::string& reason)
      : std::runtime_error(path + ": not a bulletin: " + reason) {}
};

void RefuseUnlessRegular(const std::string& path, const FileInfo& file) {
  if (file.type != FileType::kRegular) {
    throw NotABulletin(path, std::string("not a regular file (it is ") + KindOf(file) + ")");
  }
  if (file.size > kLargestBulletin) throw NotABulletin(path, "larger than 16 MiB");
}

// The bytes of the bulletin `path`.  Links are followed as a run follows
// them (another account's link only to that account's file); what they lead
// to is opened in the directory the walk holds, never waiting for a FIFO's
// writer; only a regular file of at most 16 MiB is read, however much it
// grows meanwhile.
std::string ReadBulletinFile(FileSystem& fs, const std::string& path) {
  FileRecord found = RecordFile(fs, path, path);
  auto open = [&] {
    try {
      return fs.OpenForReading(found.place);
    } catch (const FileError& e) {
      throw FileError("open", path, e.error());
    }
  };
  // A FIFO or a device is refused before it is opened at all, so that its
  // opening does nothing; the open file is looked at again below.
  if (!found.at_start) open();  // tells the system's reason
  if (!found.at_start) throw FileError("open", path, ENOENT);
  RefuseUnlessRegular(path, *found.at_start);
  std::unique_ptr<ReadableFile> file = open();
  FileInfo opened = file->Info();
  RefuseUnlessRegular(path, opened);
  // What was opened, not what the name led to a moment before: another file
  // put in its place meanwhile is not shown.
  if (opened.id != found.at_start->id) {
    throw FileError("open", path, "it is no longer the file that was found (something was put in its place)");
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

// What the command line asks.
struct ViewRequest {
  std::vector<std::string> files;
  bool html = false;
  bool css = false;
  bool information = false;  // --help or --version: `shown` says it
  std::string shown;
  std::optional<std::string> title;
  ColourChoice colours = ColourChoice::kAuto;
};

// A request for --help or --version: the text it shows.
ViewRequest Information(std::string text) {
  ViewRequest request;
  request.information = true;
  request.shown = std::move(text);
  return request;
}

ViewRequest ReadRequest(const std::vector<std::string>& arguments) {
  ViewRequest request;
  OptionReader options(arguments);
  while (options.Next()) {
    if (options.IsOperand()) {
      request.files.push_back(options.word());
    } else if (options.Flag("--help") || options.Flag("-h")) {
      return Information(kUsage);
    } else if (options.Flag("--version")) {
      return Information(std::string("velmox-view (Velmox) ") + Version + "\n");
    } else if (options.Flag("--html")) {
      request.html = true;
    } else if (options.Flag("--css")) {
      request.css = true;
    } else if (options.Is("--title")) {
      request.title = options.Value();
    } else if (options.Is("--color") || options.Is("--colour")) {
      if (!options.attached()) {
        request.colours = ColourChoice::kAlways;
      } else if (std::optional<ColourChoice> when = ReadColourChoice(*options.attached())) {
        request.colours = *when;
      } else {
        throw UsageError("--color takes always, never or auto, not \"" + *options.attached() + "\"");
      }
    } else {
      throw options.Unknown();
    }
  }
  return request;
}

}  // namespace

ProgramInformation ViewInformation() {
  return ProgramInformation{kUsage, std::string("velmox-view (Velmox) ") + Version + "\n"};
}

int ViewBulletin(const std::vector<std::string>& arguments, FileSystem& fs, const Surroundings& where,
                 ViewOutput& output) {
  // A message on standard error; a name in it (the file as typed, a link of
  // another account) has its control bytes shown as glyphs on a terminal and
  // as \xHH elsewhere, so that none acts as a command.
  auto complain = [&](const std::string& message) {
    output.err += "velmox-view: " + ForStandardError(message, where.err_on_terminal, ErrorText::kAnyBytes) + "\n";
  };
  auto usage_error = [&](const std::string& message) {
    complain(message);
    output.err += kUsage;
    return 2;
  };
  ViewRequest request;
  try {
    request = ReadRequest(arguments);
  } catch (const UsageError& e) {
    return usage_error(e.what());
  }
  if (request.information) {
    output.out = request.shown;
    return 0;
  }
  // --color does not change a page or the style sheet, so that it can sit in
  // an alias.
  if (request.css) {
    if (request.html || request.title || !request.files.empty()) return usage_error("--css goes alone");
    output.out = BulletinStyleSheet();
    return 0;
  }
  if (request.title && !request.html) return usage_error("--title goes with --html");
  if (request.files.size() != 1) return usage_error("name one bulletin file");
  const std::string& file = request.files[0];
  try {
    std::string bytes = ReadBulletinFile(fs, file);
    if (request.html) {
      output.out = BulletinAsHtml(bytes, request.title ? *request.title : BulletinTitle(bytes));
    } else {
      output.out = ColoursShown(request.colours, where.out) ? PreviewBulletin(bytes) : PlainBulletin(bytes);
    }
    return 0;
  } catch (const std::bad_alloc&) {
    complain(file + ": not enough memory to show it");
  } catch (const FileError& e) {
    complain(e.what());
  } catch (const NotABulletin& e) {
    complain(e.what());
  } catch (const std::exception& e) {
    complain(file + ": " + e.what());
  }
  return 1;
}

}  // namespace velmox
