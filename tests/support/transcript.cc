#include "support/transcript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>

namespace velmox::test {

namespace {

// A file of its own in the system's place for temporary files (tmpfile()
// of some C libraries makes its files in the drive's root, and its names
// meet those of tests running beside it).
std::FILE* NewTemporaryFile(std::filesystem::path& path) {
  static std::atomic<unsigned> made{0};
  static const unsigned seed = std::random_device()();
  for (int tries = 0; tries < 100; ++tries) {
    path = std::filesystem::temp_directory_path() /
           ("velmox-test-transcript-" + std::to_string(seed) + "-" + std::to_string(made++));
    if (std::FILE* file = std::fopen(path.string().c_str(), "w+b")) return file;
  }
  ADD_FAILURE() << "cannot make a transcript file in " << std::filesystem::temp_directory_path().string();
  return nullptr;
}

}  // namespace

TranscriptConsole::TranscriptConsole()
    : file_(NewTemporaryFile(path_)),
      backend_(std::make_unique<TranscriptBackend>(fileno(file_))),
      console_(std::make_unique<Console>(*backend_)) {}

TranscriptConsole::~TranscriptConsole() {
  std::fclose(file_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::string TranscriptConsole::Text() {
  // The console writes through the descriptor, always at the file's end:
  // read from the start, then stand at the end again.
  std::string text;
  char buffer[4096];
  std::fseek(file_, 0, SEEK_SET);
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file_)) text.append(buffer, n);
  std::fseek(file_, 0, SEEK_END);
  return text;
}

}  // namespace velmox::test
