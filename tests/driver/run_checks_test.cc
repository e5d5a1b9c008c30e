#include "driver/run_checks.h"
#include "driver/command_tail.h"

#include <gtest/gtest.h>

namespace velmox {
namespace {

TEST(CommandTailTest, JoinsArgumentsDropsLeadingSpacesAndUpperCasesForMessages) {
  struct {
    std::vector<std::string> arguments;
    const char* shown;
    const char* path;
  } cases[] = {{{}, "", ""},
               {{"  c:\\bbs\\velmox.ini"}, "C:\\BBS\\VELMOX.INI", "c:\\bbs\\velmox.ini"},
               {{"a", "b"}, "A B", "a b"},
               {{"", "x.ini "}, "X.INI ", "x.ini "},
               {{"\xE4.ini"}, "\xE4.INI", "\xE4.ini"}};
  for (const auto& c : cases) {
    CommandTail tail = ReadCommandTail(c.arguments);
    EXPECT_EQ(tail.shown, c.shown);
    EXPECT_EQ(tail.path, c.path);
  }
}

}  // namespace
}  // namespace velmox
