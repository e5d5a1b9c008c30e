// The disk as velmox-check sees it: for reading only, anything else being a
// fault of the check itself.
#ifndef VELMOX_DRIVER_READ_ONLY_FILE_SYSTEM_H_
#define VELMOX_DRIVER_READ_ONLY_FILE_SYSTEM_H_

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/forwarding_file_system.h"

namespace velmox {

class ReadOnlyFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<WritableFile> CreateNew(const std::string& path, std::uint32_t) override { Refuse(path); }
  std::unique_ptr<WritableFile> OpenForAppend(const std::string& path) override { Refuse(path); }
  std::unique_ptr<WritableFile> OpenDevice(const std::string& path) override { Refuse(path); }
  void Remove(const std::string& path) override { Refuse(path); }
  void Rename(const std::string&, const std::string& to) override { Refuse(to); }
  void SyncDirectory(const std::string& directory) override { Refuse(directory); }
  std::unique_ptr<FileLock> TryLock(const std::string& directory) override { Refuse(directory); }

 private:
  [[noreturn]] static void Refuse(const std::string& path) {
    throw std::logic_error("velmox-check would have changed " + path);
  }
};

}  // namespace velmox

#endif  // VELMOX_DRIVER_READ_ONLY_FILE_SYSTEM_H_
