// velmox-view BULLETIN: shows a bulletin file in the terminal as a caller of
// the BBS would see it; with --html, writes it as a web page.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bulletin/html.h"
#include "bulletin/preview.h"
#include "driver/velmox.h"
#include "platform/fd.h"
#include "platform/file_system.h"
#include "platform/signals.h"

namespace {

constexpr char kUsage[] =
    "usage: velmox-view BULLETIN\n"
    "       velmox-view --html [--title TEXT] BULLETIN > page.html\n"
    "       velmox-view --css > velmox.css\n"
    "Shows a bulletin (code page 437 with @X colour codes) in the terminal as a\n"
    "caller of the BBS sees it, or writes it as one self-contained web page\n"
    "(its title the bulletin's title text, unless --title gives one), or writes\n"
    "the style sheet such pages use.\n";

int Print(const std::string& text) {
  if (int error = velmox::WriteAll(STDOUT_FILENO, text)) {
    std::fprintf(stderr, "velmox-view: cannot write to standard output: %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}

int UsageError(const char* message) {
  std::fprintf(stderr, "velmox-view: %s\n%s", message, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> files;
  bool options = true, html = false, css = false;
  std::optional<std::string> title;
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
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      return UsageError(("unknown option " + argument).c_str());
    } else {
      files.push_back(argument);
    }
  }
  if (css) {
    if (html || title || !files.empty()) return UsageError("--css goes alone");
    return Print(velmox::BulletinStyleSheet());
  }
  if (title && !html) return UsageError("--title goes with --html");
  if (files.size() != 1) return UsageError("name one bulletin file");
  try {
    std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
    std::unique_ptr<velmox::ReadableFile> file = fs->OpenForReading(files[0]);
    std::string bytes;
    char buffer[64 * 1024];
    while (std::size_t n = file->Read(buffer, sizeof buffer)) bytes.append(buffer, n);
    if (html) return Print(velmox::BulletinAsHtml(bytes, title ? *title : velmox::BulletinTitle(bytes)));
    return Print(velmox::PreviewBulletin(bytes));
  } catch (const velmox::FileError& e) {
    std::fprintf(stderr, "velmox-view: %s\n", e.what());
    return 1;
  }
  return 0;
}
