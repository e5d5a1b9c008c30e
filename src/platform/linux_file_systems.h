// What Velmox knows of Linux's file systems by their type (statfs f_type):
// data only, so that a disk in memory can be any of them on every system.
#ifndef VELMOX_PLATFORM_LINUX_FILE_SYSTEMS_H_
#define VELMOX_PLATFORM_LINUX_FILE_SYSTEMS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace velmox {

// WhyLeasesMissWriters for a Linux file system type.
std::optional<std::string> WhyLinuxLeasesMissWriters(std::uint32_t type);
// Whether the file system of that type keeps every file's mode and owner.
bool LinuxFileSystemKeepsModes(std::uint32_t type);

}  // namespace velmox

#endif  // VELMOX_PLATFORM_LINUX_FILE_SYSTEMS_H_
