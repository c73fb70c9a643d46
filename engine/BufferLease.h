#pragma once
// The large buffers a scan reads into, lent to one scan at a time and kept for
// the next. They are not owned by threads: MinGW-w64 runs the destructors of
// thread-local objects after its own thread data is gone, and crashes there; and a
// pool of workers started for each scan would make new ones every time.
#include <cstddef>
#include <cstdint>

class BufferLease {
 public:
  // `bytes` aligned to a cache line.
  explicit BufferLease(size_t bytes);
  ~BufferLease();
  BufferLease(const BufferLease&) = delete;
  BufferLease& operator=(const BufferLease&) = delete;
  uint8_t* data() const { return data_; }

 private:
  size_t bytes_;
  uint8_t* data_;
};
