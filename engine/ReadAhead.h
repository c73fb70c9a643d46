#pragma once
// Reads one file's chunks on a thread of its own, a few ahead of the matcher, so
// that the copy from the system's cache and the matching overlap: a large file
// then costs about what reading it alone costs. The chunks are read in exactly
// the order, at exactly the offsets and sizes, that reading them one after the
// other would use, so a file that shrinks, grows or fails part-way reads the same.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/FileLayer.h"

class ReadAhead {
 public:
  // want(offset) says how much to read at `offset`; fill reads it and returns what
  // it got (fewer at the end, -1 on failure). A chunk that came back short is the
  // last; one that failed is followed by the next, as the reader goes on past it.
  using Want = int64_t (*)(int64_t offset, int64_t size);
  using Fill = int64_t (*)(platform::FileHandle, uint8_t* buffer, int64_t want, int64_t offset, int64_t size);

  ReadAhead(platform::FileHandle handle, int64_t size, int64_t chunkSize, Want want, Fill fill);
  // Stops the thread after the read in hand, which is at most one chunk.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False when no thread could be started: the caller then reads for itself.
  bool Running() const { return thread_.joinable(); }
  // The next chunk, which must start at `offset`; its data stays valid until the
  // next call. -1 for a chunk that could not be read (or an offset out of turn).
  int64_t Next(int64_t offset, const uint8_t*& data);

 private:
  static constexpr int Slots = 4;
  struct Slot {
    int64_t offset = -1;
    int64_t got = -1;
    bool filled = false;
  };
  void Run();

  const platform::FileHandle handle_;
  const int64_t size_, chunkSize_;
  const Want want_;
  const Fill fill_;
  std::unique_ptr<uint8_t[]> buffers_;
  Slot slots_[Slots];
  std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false, readerDone_ = false;
  int taken_ = 0;  // chunks handed to the matcher so far
  std::thread thread_;
};
