// velmox-view BULLETIN: shows a bulletin file in the terminal as a caller of
// the BBS would see it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "bulletin/preview.h"
#include "platform/fd.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmox-view BULLETIN\n");
    return 2;
  }
  try {
    std::unique_ptr<velmox::FileSystem> fs = velmox::MakeRealFileSystem();
    std::unique_ptr<velmox::ReadableFile> file = fs->OpenForReading(argv[1]);
    std::string bytes;
    char buffer[64 * 1024];
    while (std::size_t n = file->Read(buffer, sizeof buffer)) bytes.append(buffer, n);
    velmox::WriteAll(STDOUT_FILENO, velmox::PreviewBulletin(bytes));
  } catch (const velmox::FileError& e) {
    std::fprintf(stderr, "velmox-view: %s\n", e.what());
    return 1;
  }
  return 0;
}
