#include "platform/linux_file_systems.h"

#include <cstdio>

namespace velmox {

namespace {

// File system types (statfs f_type, the kernel's magic numbers, written
// here where a system's headers may lack some): whether their leases see
// every open of a file, and whether they keep every file's mode and owner.
struct KnownFileSystem {
  std::uint32_t type;
  const char* name;  // as messages name it
  bool leases_see_every_open;
  bool keeps_modes;
};
constexpr KnownFileSystem kKnownFileSystems[] = {
    {0xEF53, "ext4", true, true},  // ext2 and ext3 alike
    {0x58465342, "XFS", true, true},     {0x9123683E, "Btrfs", true, true},
    {0xF2F52010, "F2FS", true, true},    {0x01021994, "tmpfs", true, true},
    {0x794C7630, "overlay", true, true}, {0x2FC12FC1, "ZFS", true, true},
    {0x4D44, "FAT", true, false},  // msdos and vfat
    {0x2011BAB0, "exFAT", true, false},  {0x7366746E, "NTFS", true, false},
    {0x65735546, "FUSE", false, false},  {0x6969, "NFS", false, false},
    {0xFF534D42, "CIFS", false, false},  {0xFE534D42, "CIFS", false, false},  // SMB2
    {0x517B, "CIFS", false, false},                                           // SMB
    {0x01021997, "9p", false, false},
};

const KnownFileSystem* KnownFileSystemOf(std::uint32_t type) {
  for (const KnownFileSystem& known : kKnownFileSystems) {
    if (known.type == type) return &known;
  }
  return nullptr;
}

}  // namespace

bool LinuxFileSystemKeepsModes(std::uint32_t type) {
  const KnownFileSystem* known = KnownFileSystemOf(type);
  return known && known->keeps_modes;
}

std::optional<std::string> WhyLinuxLeasesMissWriters(std::uint32_t type) {
  const KnownFileSystem* known = KnownFileSystemOf(type);
  if (known && known->leases_see_every_open) return std::nullopt;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(type));
  return std::string(known ? known->name : hex) +
         " file system: writers through other names or other machines are not seen";
}

}  // namespace velmox
