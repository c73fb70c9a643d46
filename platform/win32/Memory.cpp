#include "platform/Memory.h"

#include <windows.h>

#include <new>

namespace platform {

void ReturnFreedMemory() {
  // Decommits the free pages of the heap the C runtime allocates from.
  HeapCompact(GetProcessHeap(), 0);
}

PageBlock::PageBlock(size_t size) {
  if (size == 0) return;
  void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(pages);
  size_ = size;
}

PageBlock::~PageBlock() {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
}

}  // namespace platform
