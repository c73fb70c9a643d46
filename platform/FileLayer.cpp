#include "FileLayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

#ifdef O_PATH
constexpr int FifoLookFlags = O_PATH;
#else
// Where a handle cannot be taken without opening, a non-blocking read-only open
// is the nearest: it never waits for a writer.
constexpr int FifoLookFlags = O_RDONLY | O_NONBLOCK;
#endif

bool Scannable(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode); }

class PosixFiles final : public FileLayer {
 public:
  int Open(const std::string& path) override {
    struct stat st {};
    // Look before opening: merely opening a tape or watchdog device acts on it.
    if (::stat(path.c_str(), &st) != 0 || !Scannable(st.st_mode)) return -1;
    // A FIFO is only looked at: opening it to read would let in a writer waiting
    // for a reader, and closing it at once would cost that writer its data or its
    // life (SIGPIPE). It holds nothing at rest, and its size of 0 is all we need.
    const int flags = S_ISFIFO(st.st_mode) ? FifoLookFlags : O_RDONLY | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return -1;
    // The entry may have been swapped between the look and the open; a handle
    // taken for a FIFO cannot read a file.
    const mode_t looked = st.st_mode & S_IFMT;
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != looked) {
      ::close(fd);
      return -1;
    }
    if (S_ISREG(st.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
  }

  int64_t Size(int handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return -1;
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  }

  int64_t ReadAt(int handle, void* buffer, int64_t count, int64_t offset) override {
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
      const ssize_t r = ::pread(handle, out + done, static_cast<size_t>(count - done),
                                static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) break;  // end of file
      done += r;
    }
    return done;
  }

  void Close(int handle) override { ::close(handle); }
};

PosixFiles realFiles;
std::atomic<FileLayer*> current{&realFiles};

}  // namespace

FileLayer& Files() { return *current.load(std::memory_order_acquire); }

void SetFilesForTesting(FileLayer* layer) {
  current.store(layer != nullptr ? layer : &realFiles, std::memory_order_release);
}

}  // namespace platform
