#include "support/transcript.h"

namespace velmox::test {

TranscriptConsole::TranscriptConsole()
    : file_(std::tmpfile()),
      backend_(std::make_unique<TranscriptBackend>(fileno(file_))),
      console_(std::make_unique<Console>(*backend_)) {}

TranscriptConsole::~TranscriptConsole() { std::fclose(file_); }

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
