#include "text/words.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velmox {
namespace {

TEST(WordsTest, Word8HoldsTheFirstEightCharactersFilledOut) {
  // Each text lies at the very end of its own allocation, so that a read
  // past it is caught by the address sanitizer.
  const std::string source = "ABCDEFGHIJKL";
  for (std::size_t n = 0; n <= source.size(); ++n) {
    // The spare byte in front keeps the allocation non-empty at n = 0, while the text still ends
    // exactly where the allocation does.
    std::unique_ptr<char[]> exact(new char[n + 1]);
    std::memcpy(exact.get() + 1, source.data(), n);
    std::string_view text(exact.get() + 1, n);
    // Three characters give "ABC....."; from eight on, the rest is cut off and nothing is filled.
    std::string expected = source.substr(0, std::min<std::size_t>(n, 8)) +
                           std::string(8 - std::min<std::size_t>(n, 8), '.');
    char word[8];
    StoreWord(Word8(text, '.'), word);
    EXPECT_EQ(std::string(word, 8), expected) << n;
  }
}

TEST(WordsTest, WordsKeepTheirFirstCharacterLowest) {
  EXPECT_EQ(LoadWord<std::uint32_t>("ABCD") & 0xFF, std::uint32_t{'A'});
  EXPECT_EQ(LowBytes(LoadWord<std::uint64_t>("ABCDEFGH"), 2), std::uint64_t{'A' | 'B' << 8});
  // Stored, the lowest byte comes first, whatever the machine's byte order.
  char bytes[8];
  StoreWord(std::uint16_t{'>' | ' ' << 8}, bytes);
  EXPECT_EQ(std::string(bytes, 2), "> ");
  StoreWord(LoadWord<std::uint64_t>("Exportin"), bytes);
  EXPECT_EQ(std::string(bytes, 8), "Exportin");
  EXPECT_EQ(WordOf("Exportin"), LoadWord<std::uint64_t>("Exportin"));
  EXPECT_EQ(WordOf("AB"), std::uint64_t{'A' | 'B' << 8});
  EXPECT_EQ(LowBytes(~std::uint64_t{0}, 0), 0u);
  EXPECT_EQ(LowBytes(~std::uint64_t{0}, 8), ~std::uint64_t{0});
}

TEST(WordsTest, CountWordFillsItsFieldAsTheBbsWritesACount) {
  struct {
    int count;
    std::size_t width;
    const char* text;
  } cases[] = {
      {0, 4, "   0"},         {45, 4, "  45"},     {9999, 4, "9999"},   {10000, 4, "0000"}, {-7, 4, "  -7"},
      {-999, 4, "-999"},      {-1000, 4, "1000"},  {-32768, 4, "2768"}, {0, 5, "    0"},    {12, 5, "   12"},
      {9999, 5, " 9999"},     {10000, 5, "10000"}, {32767, 5, "32767"}, {-5, 5, "   -5"},   {-9999, 5, "-9999"},
      {-10000, 5, "10000"},   {7, 1, "7"},         {-7, 1, "7"},        {-7, 2, "-7"},      {32767, 8, "   32767"},
      {-32768, 8, "  -32768"}};
  for (const auto& c : cases) {
    char text[8];
    // A count too wide for its field keeps its last characters: 10000 in 4 gives "0000", and -1000
    // loses its sign.
    StoreWord(CountWord(c.count, c.width), text);
    EXPECT_EQ(std::string(text, c.width), c.text) << c.count << " in " << c.width;
    // At width 8 the shift below would be by 64 bits, which is undefined.
    if (c.width < 8) {
      EXPECT_EQ(CountWord(c.count, c.width) >> (8 * c.width), 0u) << "nothing past the field";
    }
  }
  // The table the scan accepts a detail line's count from is those words.
  for (std::int32_t value : {0, 7, 10, 99, 100, 1000, 9999}) {
    EXPECT_EQ(kCountWords[static_cast<std::size_t>(value)], CountWord(value, 4)) << value;
  }
}

}  // namespace
}  // namespace velmox
