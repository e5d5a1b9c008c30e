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
    std::unique_ptr<char[]> exact(new char[n + 1]);
    std::memcpy(exact.get() + 1, source.data(), n);
    std::string_view text(exact.get() + 1, n);
    std::string expected = source.substr(0, std::min<std::size_t>(n, 8)) + std::string(8 - std::min<std::size_t>(n, 8), '.');
    char word[8];
    StoreWord(Word8(text, '.'), word);
    EXPECT_EQ(std::string(word, 8), expected) << n;
  }
}

TEST(WordsTest, WordsKeepTheirFirstCharacterLowestOnEveryMachine) {
  EXPECT_EQ(LoadWord<std::uint32_t>("ABCD") & 0xFF, std::uint32_t{'A'});
  EXPECT_EQ(LowBytes(LoadWord<std::uint64_t>("ABCDEFGH"), 2), std::uint64_t{'A' | 'B' << 8});
  EXPECT_EQ(LowBytes(~std::uint64_t{0}, 0), 0u);
  EXPECT_EQ(LowBytes(~std::uint64_t{0}, 8), ~std::uint64_t{0});
}

}  // namespace
}  // namespace velmox
