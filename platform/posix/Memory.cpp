/*
 * Gives freed heap memory back to the system where glibc allows it, and hands out blocks of
 * private anonymous pages that are unmapped when the block is destroyed.
 */
#include "platform/Memory.h"

#include <sys/mman.h>

#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  // Every arena, the scan threads' included.
  malloc_trim(0);
#endif
}

PageBlock::PageBlock(size_t size) {
  if (size == 0) return;
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Failure surfaces as bad_alloc, as a failed new would.
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(pages);
  size_ = size;
}

PageBlock::~PageBlock() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace platform
