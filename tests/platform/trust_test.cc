#include "platform/trust.h"

#include <gtest/gtest.h>

#include "support/memory_file_system.h"

namespace velmox {
namespace {

constexpr std::uint32_t kMe = MemoryFileSystem::kUser, kOther = 1001;

WalkStep Step(WalkStep::Kind kind, const std::string& path, std::uint32_t owner, std::uint32_t mode,
              FileType type = FileType::kDirectory, std::uint64_t inode = 7) {
  WalkStep step{kind, path, {}};
  step.info.type = type;
  step.info.owner = owner;
  step.info.group = owner;
  step.info.mode = mode;
  step.info.id = FileId{0, inode};
  return step;
}

// The trust rule reads the steps of the walk that found the file, and
// nothing else: each case is the walk to /srv/bbs/VELMOX.INI, opened as
// inode 7.
TEST(TrustTest, EveryDirectoryLinkAndTheFileMustBeTheRunningAccountsOrRoots) {
  using Kind = WalkStep::Kind;
  const WalkStep root = Step(Kind::kDirectory, "/", 0, 0755);
  const WalkStep srv = Step(Kind::kDirectory, "/srv", 0, 0755);
  const WalkStep file = Step(Kind::kFile, "/srv/bbs/VELMOX.INI", kMe, 0644, FileType::kRegular);
  struct {
    std::vector<WalkStep> steps;
    std::optional<std::string> why;
    std::string mend = "";  // names only what is not yet the running account's
  } cases[] = {
      {{root, srv, Step(Kind::kDirectory, "/srv/bbs", kMe, 0755), file}, std::nullopt},
      {{root, srv, Step(Kind::kDirectory, "/srv/bbs", kOther, 0755), file},
       "the directory /srv/bbs belongs to user1001",
       "make the directory /srv/bbs yours"},
      {{root, srv, Step(Kind::kDirectory, "/srv/bbs", kMe, 0775), file},
       "group sysop may write the directory /srv/bbs",
       "let only its owner write it (" + OwnerOnlyWriteFix("/srv/bbs", true) + ")"},
      {{root, srv, Step(Kind::kDirectory, "/srv/bbs", kMe, 0757), file}, "others may write the directory /srv/bbs"},
      {{root, srv, Step(Kind::kDirectory, "/srv/bbs", 0, 01777), file}, std::nullopt},
      {{root, Step(Kind::kLink, "/srv", kOther, 0777, FileType::kLink), srv,
        Step(Kind::kDirectory, "/srv/bbs", kMe, 0755), file},
       "the link /srv belongs to user1001",
       "make the link /srv yours"},
      {{root, srv, Step(Kind::kDirectory, "/srv/bbs", kMe, 0755),
        Step(Kind::kFile, "/srv/bbs/VELMOX.INI", kOther, 0644, FileType::kRegular)},
       "it belongs to user1001",
       "make the file yours"},
      {{root, srv, Step(Kind::kDirectory, "/srv/bbs", kMe, 0755),
        Step(Kind::kFile, "/srv/bbs/VELMOX.INI", kMe, 0664, FileType::kRegular)},
       "group sysop may write it",
       "let only its owner write it (" + OwnerOnlyWriteFix("/srv/bbs/VELMOX.INI", false) + ")"},
      {{root, srv, Step(Kind::kDirectory, "/srv/bbs", kMe, 0755),
        Step(Kind::kFile, "/srv/bbs/VELMOX.INI", kMe, 0644, FileType::kRegular, 8)},
       "another file was put in its place while velmox read it"},
      {{root, srv, Step(Kind::kDirectory, "/srv/bbs", kMe, 0755),
        Step(Kind::kFile, "/srv/bbs/VELMOX.INI", kOther, 0777, FileType::kLink)},
       "the link /srv/bbs/VELMOX.INI belongs to user1001"},
      {{root, srv, Step(Kind::kMissing, "/srv/bbs", 0, 0)}, "it cannot be found at /srv/bbs"},
  };
  MemoryFileSystem names;
  FileInfo opened;
  opened.id = FileId{0, 7};
  for (const auto& c : cases) {
    std::optional<Untrusted> why = WhyUntrusted(names, c.steps, opened);
    EXPECT_EQ(why ? std::optional(why->reason) : std::nullopt, c.why) << (c.why ? *c.why : "trusted");
    if (why && !c.mend.empty()) {
      EXPECT_EQ(why->mend, c.mend) << *c.why;
    }
  }
}

}  // namespace
}  // namespace velmox
