#include "bulletin/html.h"

#include <gtest/gtest.h>

namespace velmox {
namespace {

// The rows of the page, as written between <div> and </div>.
std::vector<std::string> Rows(const std::string& page) {
  std::vector<std::string> rows;
  std::size_t grid = page.find("<div class=\"velmox-bulletin\">\n");
  for (std::size_t at = page.find("<div>", grid); at != std::string::npos; at = page.find("<div>", at + 1)) {
    rows.push_back(page.substr(at + 5, page.find("</div>", at) - at - 5));
  }
  return rows;
}

TEST(BulletinAsHtmlTest, RowsSpansAndCharacters) {
  struct {
    const char* name;
    std::string bulletin;
    std::vector<std::string> rows;
  } cases[] = {
      {"the screen's colours before any code", "ab", {"<span class=\"f7 b0\">ab</span>"}},
      {"a code: background, then foreground, either case",
       "@X1eA@X8Fb",
       {"<span class=\"f14 b1\">A</span><span class=\"f15 b8\">b</span>"}},
      {"CR LF ends a row; the colours go on",
       "@X0Ca\r\nb",
       {"<span class=\"f12 b0\">a</span>", "<span class=\"f12 b0\">b</span>"}},
      {"code page 437 as Unicode, a lone CR as its glyph",
       "\xDB\xDC\r\xC4",
       {"<span class=\"f7 b0\">\u2588\u2584\u266A\u2500</span>"}},
      {"an invalid or cut-off code is text", "@XG1@X", {"<span class=\"f7 b0\">@XG1@X</span>"}},
      {"HTML's own characters", "<&>\"'", {"<span class=\"f7 b0\">&lt;&amp;&gt;&quot;&#39;</span>"}},
      {"a NUL is an empty cell", std::string("a\0b", 3), {"<span class=\"f7 b0\">a b</span>"}},
      {"an empty line is an empty row",
       "a\r\n\r\nb",
       {"<span class=\"f7 b0\">a</span>", "", "<span class=\"f7 b0\">b</span>"}},
      {"past column 80 the next row",
       std::string(81, 'x'),
       {"<span class=\"f7 b0\">" + std::string(80, 'x') + "</span>", "<span class=\"f7 b0\">x</span>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rows(BulletinAsHtml(c.bulletin, "t")), c.rows) << c.name;
}

TEST(BulletinAsHtmlTest, TheTitleIsWhatTheTitleBarFrames) {
  EXPECT_EQ(BulletinTitle("@X0C\x0C@X09 \xC4\xC4\xC4 Recent Runs \xC4\xC4\xC4\r\n@X0F rest"), "Recent Runs");
  EXPECT_EQ(BulletinTitle("@X09 \xC4\xC4 Caf\x82 \xC4\xC4\r\n"), "Caf\u00E9");
  EXPECT_EQ(BulletinTitle("@X09 \xC4\xC4\xC4\xC4\r\n"), "");
  EXPECT_EQ(BulletinTitle("no bar at all"), "");
  std::string page = BulletinAsHtml("x", "A <b> & \u00E9");
  EXPECT_NE(page.find("<title>A &lt;b&gt; &amp; \u00E9</title>"), std::string::npos);
  EXPECT_NE(page.find(BulletinStyleSheet()), std::string::npos);
  // A phone shows the page as wide as its screen, not as a desktop page.
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"),
            std::string::npos);
}

TEST(BulletinAsHtmlTest, ATitleOfAnyBytesIsValidUtf8) {
  struct {
    const char* name;
    std::string title;
    std::string shown;
  } cases[] = {
      {"UTF-8 as it is", "Caf\u00E9 \u2500 \U0001F4EC", "Caf\u00E9 \u2500 \U0001F4EC"},
      {"each invalid byte a U+FFFD", "Caf\xE9\xFF!", "Caf\uFFFD\uFFFD!"},
      {"a character cut off by the end", "a\xF0\x9F\x93", "a\uFFFD\uFFFD\uFFFD"},
      {"a character cut off by another", "\xE2\x94<", "\uFFFD\uFFFD&lt;"},
      {"overlong forms", "\xC1\xBF\xE0\x9F\xBF", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"the largest of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", " \u07FF\uFFFF\U0010FFFF"},
      {"surrogates", "\xED\x9F\xBF\xED\xA0\x80", "\uD7FF\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80\xF5", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"control characters become spaces", "two\nlines\tand\x01", "two lines and "},
  };
  for (const auto& c : cases) {
    std::string page = BulletinAsHtml("x", c.title);
    EXPECT_NE(page.find("<title>" + c.shown + "</title>"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace velmox
