#pragma once
// An image read at offsets, whether it is a file or a stream (a pipe, a FIFO,
// standard input): the sector scan reads each chunk with the 12 bytes behind it,
// then the next chunk from the end of the first, so a stream need only keep
// those few bytes to be read as if it could go back.
#include <atomic>
#include <cstdint>

#include "engine/FileReader.h"

class ImageReader {
 public:
  // How far a read may start behind what a stream has given so far.
  static constexpr int64_t Kept = 64;

  ImageReader(const OpenedFile& file, const std::atomic<bool>* stop) : file_(file), stop_(stop) {}
  bool IsStream() const { return file_.IsStream(); }

  // As OpenedFile::ReadAt. For a stream, `at` is at most Kept bytes behind the
  // bytes read so far and never ahead of them; fewer bytes than asked is its end;
  // platform::StreamStopped says the stop flag was set while it waited.
  int64_t ReadAt(uint8_t* buffer, int64_t want, int64_t at);

 private:
  const OpenedFile& file_;
  const std::atomic<bool>* stop_;
  int64_t read_ = 0;  // of a stream, so far
  uint8_t kept_[Kept] = {};  // its last bytes
  int64_t keptBytes_ = 0;
};
