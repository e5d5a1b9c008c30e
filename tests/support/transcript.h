// A console whose transcript a test can read back.
#ifndef VELMOX_TESTS_SUPPORT_TRANSCRIPT_H_
#define VELMOX_TESTS_SUPPORT_TRANSCRIPT_H_

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/console.h"

namespace velmox::test {

class TranscriptConsole {
 public:
  TranscriptConsole();
  ~TranscriptConsole();
  Console& console() { return *console_; }
  // Everything written so far, the unfinished row left out.
  std::string Text();

 private:
  std::filesystem::path path_;
  std::FILE* file_;
  std::unique_ptr<TranscriptBackend> backend_;
  std::unique_ptr<Console> console_;
};

}  // namespace velmox::test

#endif  // VELMOX_TESTS_SUPPORT_TRANSCRIPT_H_
