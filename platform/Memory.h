#pragma once
// Memory the program gives back to the system when it is done with it. The
// allocator keeps freed blocks for reuse, so a process that once held a million
// lines would go on holding their pages after they are gone.
#include <cstddef>
#include <utility>

namespace platform {

// Hands the allocator's free pages back to the system.
void ReturnFreedMemory();

// A block of pages straight from the system, unmapped whole when it goes:
// nothing of it stays with the allocator. For large buffers that come and go.
class PageBlock {
 public:
  PageBlock() = default;
  // At least `size` bytes; throws std::bad_alloc when the system has none.
  explicit PageBlock(size_t size);
  ~PageBlock();
  PageBlock(PageBlock&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  PageBlock& operator=(PageBlock&& other) noexcept {
    if (this == &other) return *this;
    PageBlock old(std::move(*this));
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;

  char* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
