#pragma once
// A file opened for one scan and read at offsets: the one way the engine and the
// disc images open what they check and read it to its end.
#include <cstdint>

#include "platform/FileLayer.h"

class OpenedFile {
 public:
  explicit OpenedFile(const platform::FileRef& file) : handle_(platform::Files().Open(file, size_)) {}
  ~OpenedFile() {
    if (handle_ >= 0) platform::Files().Close(handle_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  bool IsOpen() const { return handle_ >= 0 && size_ >= 0; }
  platform::FileHandle handle() const { return handle_; }
  // The size the open saw; -1 when the file is not open.
  int64_t size() const { return IsOpen() ? size_ : -1; }

  // Reads `want` bytes at `offset` unless the file ends first: the layer's reads
  // may come back short before the end. Returns the bytes read, -1 on a read
  // error. `knownEnd`, when not negative, is where the file is believed to end:
  // a read that reaches it needs no further, empty, read to be believed.
  int64_t ReadAt(void* buffer, int64_t want, int64_t offset, int64_t knownEnd = -1) const;

 private:
  int64_t size_ = -1;
  platform::FileHandle handle_;
};
