// The disk as velmox-check sees it: for reading only, anything else being a
// fault of the check itself.
#ifndef VELMOX_DRIVER_READ_ONLY_FILE_SYSTEM_H_
#define VELMOX_DRIVER_READ_ONLY_FILE_SYSTEM_H_

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/forwarding_file_system.h"

namespace velmox {

// Hands the calls it does not override to ForwardingFileSystem and answers the others, which would
// create, append, open a device, delete, rename, sync or lock, by throwing std::logic_error with
// the path concerned; for a rename that is the target.
class ReadOnlyFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<WritableFile> CreateNew(const Place& place, std::uint32_t) override { Refuse(place.path); }
  std::unique_ptr<WritableFile> OpenForAppend(const Place& place) override { Refuse(place.path); }
  std::unique_ptr<WritableFile> OpenDevice(const Place& place) override { Refuse(place.path); }
  void Remove(const Place& place) override { Refuse(place.path); }
  void Rename(const Place&, const Place& to) override { Refuse(to.path); }
  void SyncDirectory(const HeldDirectory& directory) override { Refuse(directory.path()); }
  std::unique_ptr<FileLock> TryLock(const HeldDirectory& directory) override { Refuse(directory.path()); }

 private:
  // Being [[noreturn]], it lets the overrides that promise a pointer end without a return
  // statement, so it must throw on every path.
  [[noreturn]] static void Refuse(const std::string& path) {
    throw std::logic_error("velmox-check would have changed " + path);
  }
};

}  // namespace velmox

#endif  // VELMOX_DRIVER_READ_ONLY_FILE_SYSTEM_H_
