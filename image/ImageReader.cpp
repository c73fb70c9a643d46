#include "ImageReader.h"

#include <algorithm>
#include <cstring>

int64_t ImageReader::ReadAt(uint8_t* buffer, int64_t want, int64_t at) {
  if (!file_.IsStream()) return file_.ReadAt(buffer, want, at);
  const int64_t back = read_ - at;
  if (back < 0 || back > keptBytes_) return -1;  // a stream cannot skip or go further back
  const int64_t again = std::min(back, want);
  std::memcpy(buffer, kept_ + (keptBytes_ - back), static_cast<size_t>(again));
  int64_t fresh = 0;
  if (want > again) {
    fresh = file_.ReadNext(buffer + again, want - again, stop_);
    if (fresh < 0) return fresh;
  }
  read_ += fresh;
  // Keep the last bytes the stream has given: those of this read, after those kept before.
  const int64_t end = again + fresh;  // buffer[0, end) is the stream up to read_ (when again == back)
  if (again == back) {
    if (end >= Kept) {
      std::memcpy(kept_, buffer + end - Kept, Kept);
      keptBytes_ = Kept;
    } else {
      // Fewer than Kept new and old bytes in the buffer: shift the kept ones along.
      const int64_t old = std::min<int64_t>(keptBytes_ - back, Kept - end);
      std::memmove(kept_, kept_ + (keptBytes_ - back - old), static_cast<size_t>(old));
      std::memcpy(kept_ + old, buffer, static_cast<size_t>(end));
      keptBytes_ = old + end;
    }
  }
  return end;
}
