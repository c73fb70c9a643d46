#pragma once
// A file opened for one scan and read at offsets: the one way the engine and the
// disc images open what they check and read it to its end.
#include <atomic>
#include <cstdint>

#include "platform/FileLayer.h"

class OpenedFile {
 public:
  explicit OpenedFile(const platform::FileRef& file) : handle_(platform::Files().Open(file, size_)) {}
  // A file of a batch that OpenAhead opened, whose handle its batch closes.
  explicit OpenedFile(const platform::AheadFile& ahead, int64_t room)
      : size_(ahead.size), handle_(ahead.handle), owned_(false), ahead_(static_cast<const char*>(ahead.buffer)),
        aheadGot_(ahead.got), aheadRoom_(room) {}
  ~OpenedFile() {
    if (handle_ >= 0 && owned_) platform::Files().Close(handle_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  bool IsOpen() const { return handle_ >= 0 && (size_ >= 0 || size_ == platform::StreamSize); }
  // A pipe or FIFO the user named: it has no size and is read with ReadNext.
  bool IsStream() const { return handle_ >= 0 && size_ == platform::StreamSize; }
  platform::FileHandle handle() const { return handle_; }
  // The size the open saw; -1 when the file is not open or is a stream.
  int64_t size() const { return IsOpen() && !IsStream() ? size_ : -1; }

  // Reads `want` bytes at `offset` unless the file ends first: the layer's reads
  // may come back short before the end. Returns the bytes read, -1 on a read
  // error. `knownEnd`, when not negative, is where the file is believed to end:
  // a read that reaches it needs no further, empty, read to be believed.
  int64_t ReadAt(void* buffer, int64_t want, int64_t offset, int64_t knownEnd = -1) const;
  // The next `want` bytes of a stream unless it ends first: fewer only at its
  // end. -1 on a read error, platform::StreamStopped when `stop` was set while
  // it waited (the bytes then in hand were never checked, so they are dropped).
  int64_t ReadNext(void* buffer, int64_t want, const std::atomic<bool>* stop) const;

 private:
  int64_t size_ = -1;
  platform::FileHandle handle_;
  bool owned_ = true;
  // What OpenAhead read from the start of the file, if anything.
  const char* ahead_ = nullptr;
  int64_t aheadGot_ = platform::NotReadAhead;
  int64_t aheadRoom_ = 0;
};
