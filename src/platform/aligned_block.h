// A block of memory on an alignment of its own (a page, a vector unit's
// word), from the aligned operator new that every system's C++ library has.
#ifndef VELMOX_PLATFORM_ALIGNED_BLOCK_H_
#define VELMOX_PLATFORM_ALIGNED_BLOCK_H_

#include <cstddef>
#include <new>
#include <utility>

namespace velmox {

class AlignedBlock {
 public:
  AlignedBlock() = default;
  // `size` bytes, their first at a multiple of `alignment` (a power of 2);
  // throws std::bad_alloc when there is no such memory.
  AlignedBlock(std::size_t size, std::size_t alignment)
      : memory_(static_cast<char*>(::operator new[](size, std::align_val_t(alignment)))), alignment_(alignment) {}
  ~AlignedBlock() { Free(); }
  AlignedBlock(AlignedBlock&& other) noexcept
      : memory_(std::exchange(other.memory_, nullptr)), alignment_(other.alignment_) {}
  AlignedBlock& operator=(AlignedBlock&& other) noexcept {
    if (this != &other) {
      Free();
      memory_ = std::exchange(other.memory_, nullptr);
      alignment_ = other.alignment_;
    }
    return *this;
  }
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;

  char* get() const { return memory_; }

 private:
  void Free() {
    if (memory_ != nullptr) ::operator delete[](memory_, std::align_val_t(alignment_));
    memory_ = nullptr;
  }
  char* memory_ = nullptr;
  std::size_t alignment_ = 1;
};

}  // namespace velmox

#endif  // VELMOX_PLATFORM_ALIGNED_BLOCK_H_
