#include "platform/line_end_marks.h"
#include "platform/aligned_block.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_vectors.h"
#include "platform/vector_unit.h"

namespace velmox {
namespace {

using Mark = std::size_t (*)(const char*, std::size_t, std::uint32_t*, bool&);

struct Way {
  const char* name;
  Mark mark;
  bool runs;  // whether this machine can run it
};

std::vector<Way> Ways() {
  VectorUnit unit = UsableVectorUnit();
  bool avx2 = false;
#if defined(__x86_64__)
  avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
#endif
  return {{"words", MarkLineEndsByWords, true},
          {"16-byte vectors", MarkLineEndsBy16, unit == VectorUnit::kSse2 || unit == VectorUnit::kNeon || avx2},
          {"AVX2", MarkLineEndsByAvx2, avx2}};
}

// 64-byte aligned blocks of bytes drawn mostly from the ones that matter.
struct Block {
  explicit Block(std::size_t words) : size(64 * words), aligned(size, 64), memory(aligned.get()) {}
  std::size_t size;
  AlignedBlock aligned;
  char* memory;
};

TEST(LineEndMarksTest, EveryWayListsTheSameCrsAndSeesNulsAndCtrlZ) {
  std::mt19937 random(29);
  const char kBytes[] = {'\r', '\n', '\0', '\x1A', '\x0C', '\x0E', '\x8D', 'a', ' ', '\xFF'};
  for (int round = 0; round < 400; ++round) {
    std::size_t words = 1 + random() % 8;
    Block block(words);
    // None, some or many of the rarer bytes; or text below 0x80 only, with
    // CRs next to each other and to a 0x0C (one more than a CR's 0x0D ^ 1).
    int mix = static_cast<int>(random() % 4);
    for (std::size_t i = 0; i < block.size; ++i) {
      std::size_t pick = random() % 64;
      block.memory[i] = mix == 0                       ? 'a' + static_cast<char>(pick % 26)
                        : mix == 3                     ? "\r\r\x0C\x0C\n\x0E"
                                                         "ab"[pick % 8]
                        : pick < (mix == 1 ? 4u : 40u) ? kBytes[random() % sizeof kBytes]
                                                       : static_cast<char>(random());
      if (mix == 0 && pick == 0) block.memory[i] = '\r';
    }
    std::vector<std::uint32_t> expected;
    bool special = false;
    for (std::size_t i = 0; i < block.size; ++i) {
      if (block.memory[i] == '\r') expected.push_back(static_cast<std::uint32_t>(i));
      special |= block.memory[i] == '\0' || block.memory[i] == '\x1A';
    }
    for (const Way& way : Ways()) {
      if (!way.runs) continue;
      std::vector<std::uint32_t> ends(block.size + 2);
      bool seen = false;
      std::size_t n = way.mark(block.memory, words, ends.data(), seen);
      ends.resize(n);
      EXPECT_EQ(ends, expected) << way.name << ", round " << round;
      // A way may say "perhaps" (the reader then looks), never "no" wrongly.
      if (special) {
        EXPECT_TRUE(seen) << way.name << ", round " << round;
      }
    }
  }
}

TEST(LineEndMarksTest, PlacesOfThreeFindsEachPlaceOfTheThreeBytes) {
  std::mt19937 random(26);
  for (int round = 0; round < 2000; ++round) {
    char text[64];
    for (char& c : text) c = "Exg xE"[random() % 6];
    std::uint64_t expected = 0;
    for (std::size_t s = 0; s < 48; ++s) {
      if (text[s] == 'E' && text[s + 1] == 'x' && text[s + 8] == 'g') expected |= std::uint64_t{1} << s;
    }
    EXPECT_EQ(PlacesOfThree(text, 'E', 'x', 'g'), expected) << std::string(text, 56);
  }
}

}  // namespace
}  // namespace velmox
