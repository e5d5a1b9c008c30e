/*
 * Backs a console with a temporary file, so that a test can read the written bytes back through
 * the same descriptor.
 */
#include "support/transcript.h"

#include <unistd.h>

namespace velmox::test {

TranscriptConsole::TranscriptConsole()
    : file_(std::tmpfile()),
      backend_(std::make_unique<TranscriptBackend>(fileno(file_))),
      console_(std::make_unique<Console>(*backend_)) {}

TranscriptConsole::~TranscriptConsole() { std::fclose(file_); }

std::string TranscriptConsole::Text() {
  std::string text;
  char buffer[4096];
  off_t end = ::lseek(fileno(file_), 0, SEEK_CUR);
  for (off_t at = 0; at < end;) {
    // pread takes its own position, so the offset that marks the end of the output stays put.
    ssize_t n = ::pread(fileno(file_), buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

}  // namespace velmox::test
