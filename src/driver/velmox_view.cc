// velmox-view BULLETIN: shows a bulletin file in the terminal as a caller of
// the BBS would see it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bulletin/preview.h"
#include "driver/velmox.h"
#include "platform/fd.h"
#include "platform/file_system.h"
#include "platform/signals.h"

namespace {

constexpr char kUsage[] =
    "usage: velmox-view BULLETIN\n"
    "Shows a bulletin (code page 437 with @X colour codes) in the terminal as a\n"
    "caller of the BBS sees it.\n";

int UsageError(const char* message) {
  std::fprintf(stderr, "velmox-view: %s\n%s", message, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  velmox::InstallSignalHandlers();
  std::vector<std::string> files;
  bool options = true;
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
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      return UsageError(("unknown option " + argument).c_str());
    } else {
      files.push_back(argument);
    }
  }
  if (files.size() != 1) return UsageError("name one bulletin file");
  try {
    std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
    std::unique_ptr<velmox::ReadableFile> file = fs->OpenForReading(files[0]);
    std::string bytes;
    char buffer[64 * 1024];
    while (std::size_t n = file->Read(buffer, sizeof buffer)) bytes.append(buffer, n);
    if (int error = velmox::WriteAll(STDOUT_FILENO, velmox::PreviewBulletin(bytes))) {
      std::fprintf(stderr, "velmox-view: cannot write the bulletin: %s\n", std::strerror(error));
      return 1;
    }
  } catch (const velmox::FileError& e) {
    std::fprintf(stderr, "velmox-view: %s\n", e.what());
    return 1;
  }
  return 0;
}
