#include "driver/view.h"

#include <gtest/gtest.h>

#include "bulletin/preview.h"
#include "support/memory_file_system.h"

namespace velmox {
namespace {

using std::string_literals::operator""s;

class ViewTest : public ::testing::Test {
 protected:
  int View(std::vector<std::string> arguments, Surroundings where = {}) {
    output_ = ViewOutput{};
    return ViewBulletin(arguments, disk_, where, output_);
  }

  MemoryFileSystem disk_;
  ViewOutput output_;
};

// A FirstLine of @CLS@ (a clear-screen code) is no text: the plain view
// and the page show the bulletin as if it were not there.
TEST_F(ViewTest, TheBulletinShownPlainInColourOrAsAPage) {
  const std::string bulletin = "@CLS@@X1F title\r\n@X07a\0b"s;
  disk_.WriteFile("b.pcb", bulletin);
  disk_.WriteFile("same.pcb", "@X1F title\r\n@X07a\0b"s);
  EXPECT_EQ(View({"b.pcb"}), 0);
  EXPECT_EQ(output_.out, " title\na b\n");
  EXPECT_EQ(output_.err, "");
  EXPECT_EQ(View({"b.pcb"}, Surroundings{TerminalShows::kColours, true}), 0);
  EXPECT_EQ(output_.out, PreviewBulletin(bulletin));
  EXPECT_EQ(View({"--color=never", "b.pcb"}, Surroundings{TerminalShows::kColours, true}), 0);
  EXPECT_EQ(output_.out, " title\na b\n");
  EXPECT_EQ(View({"--html", "b.pcb"}), 0);
  const std::string page = output_.out;
  EXPECT_EQ(View({"--html", "same.pcb"}), 0);
  EXPECT_EQ(page, output_.out);
  EXPECT_EQ(page.find("CLS"), std::string::npos);
}

TEST_F(ViewTest, ACommandLineThatCannotBeRunSaysWhyWithStatus2) {
  disk_.WriteFile("b.pcb", "x");
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "name one bulletin file"},
      {{"a", "b"}, "name one bulletin file"},
      {{"--css", "b.pcb"}, "--css goes alone"},
      {{"--title", "T", "b.pcb"}, "--title goes with --html"},
      {{"--html", "b.pcb", "--title"}, "--title needs a value"},
      {{"--color=sometimes", "b.pcb"}, "--color takes always, never or auto, not \"sometimes\""},
      {{"--frobnicate\x1b", "b.pcb"}, "unknown option --frobnicate\\x1B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(View(c.arguments), 2) << c.message;
    EXPECT_EQ(output_.err.substr(0, output_.err.find('\n')), "velmox-view: " + c.message);
    EXPECT_EQ(output_.out, "");
  }
  EXPECT_EQ(View({"--", "--css"}), 1);  // a file of that name
  EXPECT_EQ(output_.err, "velmox-view: cannot open --css: No such file or directory\n");
  EXPECT_EQ(View({"--version"}), 0);
  EXPECT_EQ(output_.out.rfind("velmox-view (Velmox) ", 0), 0u);
}

TEST_F(ViewTest, OnlyARegularFileIsABulletin) {
  disk_.AddDirectory("pub");
  EXPECT_EQ(View({"pub"}), 1);
  EXPECT_EQ(output_.err, "velmox-view: pub: not a bulletin: not a regular file (it is a directory)\n");
  disk_.WriteFile("big.pcb", std::string(16 * 1024 * 1024 + 1, 'x'));
  EXPECT_EQ(View({"big.pcb"}), 1);
  EXPECT_EQ(output_.err, "velmox-view: big.pcb: not a bulletin: larger than 16 MiB\n");
  EXPECT_EQ(output_.out, "");
}

}  // namespace
}  // namespace velmox
