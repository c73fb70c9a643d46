#include "FileReader.h"

#include <algorithm>
#include <cstring>

int64_t OpenedFile::ReadAt(void* buffer, int64_t want, int64_t offset, int64_t knownEnd) const {
  auto* out = static_cast<char*>(buffer);
  // The bytes read ahead serve a read at the start that they hold whole, or
  // that ran into the end of the file, as they did.
  if (offset == 0 && aheadGot_ != platform::NotReadAhead && (want <= aheadGot_ || aheadGot_ < aheadRoom_)) {
    const int64_t n = std::min(want, aheadGot_);
    std::memcpy(out, ahead_, static_cast<size_t>(n));
    return n;
  }
  platform::FileLayer& files = platform::Files();
  int64_t done = 0;
  while (done < want) {
    const int64_t r = files.ReadAt(handle_, out + done, want - done, offset + done);
    if (r < 0) return -1;
    if (r == 0 || offset + done + r == knownEnd) return done + r;
    done += r;
  }
  return done;
}

int64_t OpenedFile::ReadNext(void* buffer, int64_t want, const std::atomic<bool>* stop) const {
  platform::FileLayer& files = platform::Files();
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < want) {
    const int64_t r = files.ReadStream(handle_, out + done, want - done, stop);
    if (r < 0) return r;
    if (r == 0) break;
    done += r;
  }
  return done;
}
