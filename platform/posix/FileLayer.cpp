#include "platform/FileLayer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/FileRing.h"
#include "platform/posix/OutOfHandles.h"

namespace platform {
namespace {

#ifdef O_PATH
constexpr int FifoLookFlags = O_PATH;
#else
// Where a handle cannot be taken without opening, a non-blocking read-only open
// is the nearest: it never waits for a writer.
constexpr int FifoLookFlags = O_RDONLY | O_NONBLOCK;
#endif
constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Below this a file is read in one call, and read-ahead advice would only cost
// a call of its own.
constexpr off_t AdviseFrom = off_t{1} << 20;

// How often a wait for a stream's data looks at the stop flag.
constexpr int StopLookMs = 50;

bool Scannable(mode_t mode, bool named) { return S_ISREG(mode) || S_ISFIFO(mode) || (named && S_ISBLK(mode)); }

int FolderOf(const FileRef& file) { return file.folder != nullptr ? static_cast<int>(file.folder->Native()) : AT_FDCWD; }
const char* NameOf(const FileRef& file) {
  return file.folder != nullptr || !file.name.empty() ? file.name.c_str() : file.path.c_str();
}

class PosixFiles final : public FileLayer {
 public:
  FileHandle Open(const FileRef& file, int64_t& size) override {
    const int at = FolderOf(file);
    const char* name = NameOf(file);
    // Opened anew rather than taken over, so that its own description can be made
    // non-blocking without touching the one the shell handed us.
    if (file.named && file.folder == nullptr && file.name.empty() && file.path == "-") name = "/dev/stdin";
    struct stat st {};
    int fd = -1;
    if (file.listed == EntryType::Regular) {
      // The listing said what it is: open at once. O_NOFOLLOW keeps a link swapped
      // in since from leading anywhere; a device node can only be swapped in by
      // whoever may make one, and the fstat below turns it away unread.
      fd = RetryWhileOutOfHandles([&] { return ::openat(at, name, ReadFlags | O_NOFOLLOW); });
    } else {
      // A link, a FIFO or an entry of unknown kind: look before opening, since
      // merely opening a tape or watchdog device acts on it.
      const int follow = file.listed == EntryType::Link || file.folder == nullptr ? 0 : AT_SYMLINK_NOFOLLOW;
      if (::fstatat(at, name, &st, follow) != 0 || !Scannable(st.st_mode, file.named)) return -1;
      // A FIFO met on a walk is only looked at: opening it to read would let in a
      // writer waiting for a reader, and closing it at once would cost that
      // writer its data or its life (SIGPIPE). It holds nothing at rest, and its
      // size of 0 is all we need. One the user named is read to its end.
      const bool look = S_ISFIFO(st.st_mode) && !file.named;
      const int flags = (look ? FifoLookFlags | O_CLOEXEC : ReadFlags) | (follow != 0 ? O_NOFOLLOW : 0);
      fd = RetryWhileOutOfHandles([&] { return ::openat(at, name, flags); });
    }
    if (fd < 0) return -1;
    const struct stat looked = st;
    // The entry may have been swapped between the look and the open; a handle
    // taken for a FIFO cannot read a file.
    const bool opened = ::fstat(fd, &st) == 0;
    const bool asLooked = file.listed == EntryType::Regular
                              ? S_ISREG(st.st_mode)
                              : st.st_dev == looked.st_dev && st.st_ino == looked.st_ino;
    if (!opened || !Scannable(st.st_mode, file.named) || !asLooked) {
      ::close(fd);
      return -1;
    }
    if (S_ISBLK(st.st_mode)) {
      // A device's stat size is 0; its end is where a seek to the end lands.
      const off_t end = ::lseek(fd, 0, SEEK_END);
      if (end < 0) {
        ::close(fd);
        return -1;
      }
      size = end;
      return fd;
    }
    if (S_ISFIFO(st.st_mode) && file.named) {
      size = StreamSize;
      return fd;
    }
    size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
    if (S_ISREG(st.st_mode) && st.st_size > AdviseFrom)
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
  }

  int64_t ReadAt(FileHandle handle, void* buffer, int64_t count, int64_t offset) override {
    for (;;) {
      const ssize_t r = ::pread(static_cast<int>(handle), buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
      if (r >= 0) return r;
      if (errno != EINTR) return -1;
    }
  }

  int64_t ReadStream(FileHandle handle, void* buffer, int64_t count, const std::atomic<bool>* stop) override {
    const int fd = static_cast<int>(handle);
    for (;;) {
      // The handle does not block, and a read of a FIFO no writer has opened yet
      // says "end" at once. Its poll says nothing until a writer has come, and
      // then says hang-up once every writer has gone: read only when it speaks.
      pollfd wait{fd, POLLIN, 0};
      const int ready = ::poll(&wait, 1, StopLookMs);
      if (ready < 0 && errno != EINTR) return -1;
      if (ready > 0) {
        const ssize_t r = ::read(fd, buffer, static_cast<size_t>(count));
        if (r >= 0) return r;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      }
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return StreamStopped;
    }
  }

  void Close(FileHandle handle) override { ::close(static_cast<int>(handle)); }

  bool BatchesCalls() const override { return RingWorksHere(); }

  void OpenAhead(AheadFile* files, size_t count, int64_t room) override {
    for (size_t done = 0; done < count;) {
      const size_t n = std::min(count - done, RingCalls);
      OpenAheadOnRing(files + done, n, room);
      done += n;
    }
  }

  void CloseAll(const FileHandle* handles, size_t count) override {
    RingCall calls[RingCalls];
    size_t n = 0;
    auto run = [&] {
      if (!RunOnRing(calls, n))
        for (size_t i = 0; i < n; ++i) ::close(calls[i].fd);
      n = 0;
    };
    if (!RingMakesHandles) return FileLayer::CloseAll(handles, count);
    for (size_t i = 0; i < count; ++i) {
      if (handles[i] < 0) continue;
      calls[n].kind = RingCall::Close;
      calls[n++].fd = static_cast<int>(handles[i]);
      if (n == RingCalls) run();
    }
    if (n > 0) run();
  }

 private:
  // The opens on the ring are those of Open for a file listed as regular; their
  // checks are made with calls of their own before the reads go on the ring.
  void OpenAheadOnRing(AheadFile* files, size_t count, int64_t room) {
    RingCall calls[RingCalls];
    for (size_t i = 0; i < count; ++i) {
      calls[i].kind = RingCall::OpenAt;
      calls[i].fd = FolderOf(*files[i].file);
      calls[i].name = NameOf(*files[i].file);
      calls[i].flags = ReadFlags | O_NOFOLLOW;
    }
    if (!RingMakesHandles) {
      for (size_t i = 0; i < count; ++i) {
        const int fd = ::openat(calls[i].fd, calls[i].name, calls[i].flags);
        calls[i].result = fd >= 0 ? fd : -errno;
      }
    } else if (!RunOnRing(calls, count)) {
      FileLayer::OpenAhead(files, count, room);
      return;
    }
    size_t readOf[RingCalls];
    size_t reads = 0;
    for (size_t i = 0; i < count; ++i) {
      AheadFile& f = files[i];
      f.got = NotReadAhead;
      if (calls[i].result < 0) {
        // Out of handles, or what the ring cannot do: the plain open decides,
        // and waits for handles as it does.
        f.handle = Open(*f.file, f.size);
        continue;
      }
      const int fd = static_cast<int>(calls[i].result);
      // Not a byte is read before this says it is a regular file: a device node
      // swapped in since the listing is closed unread.
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        f.handle = -1;
        continue;
      }
      f.handle = fd;
      f.size = static_cast<int64_t>(st.st_size);
      if (st.st_size > AdviseFrom) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      if (f.size >= room) continue;
      readOf[reads] = i;
      RingCall& read = calls[reads++];
      read = RingCall{};
      read.kind = RingCall::Read;
      read.fd = fd;
      read.buffer = f.buffer;
      read.count = static_cast<uint32_t>(room);
    }
    // A read that failed is left to the scan, which reads again and reports it.
    if (reads == 0 || !RunOnRing(calls, reads)) return;
    for (size_t k = 0; k < reads; ++k)
      if (calls[k].result >= 0) files[readOf[k]].got = calls[k].result;
  }
};

}  // namespace

void AllowBatchedCallsForTesting(bool allowed) { AllowRing(allowed); }

FileLayer& SystemFiles() {
  static PosixFiles files;
  return files;
}

}  // namespace platform
