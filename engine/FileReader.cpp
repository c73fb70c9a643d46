#include "FileReader.h"

int64_t OpenedFile::ReadAt(void* buffer, int64_t want, int64_t offset, int64_t knownEnd) const {
  platform::FileLayer& files = platform::Files();
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < want) {
    const int64_t r = files.ReadAt(handle_, out + done, want - done, offset + done);
    if (r < 0) return -1;
    if (r == 0 || offset + done + r == knownEnd) return done + r;
    done += r;
  }
  return done;
}
