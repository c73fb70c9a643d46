#pragma once
// The few file-system calls the scanner needs, behind one seam so that tests can
// inject faults.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Folder.h"

namespace platform {

// A file held open: a descriptor on POSIX, a HANDLE on Windows; negative for none.
using FileHandle = intptr_t;

// A file to open: an entry of a folder the walk holds, or a path alone.
struct FileRef {
  const Folder* folder = nullptr;  // none: `name`, or else `path`, names the file
  std::string name;                // the entry's name in `folder`
  std::string path;                // the full path, as the lines show it
  EntryType listed = EntryType::Unknown;  // what the listing said it is
  // The user named this very entry, so it is read whatever it is that can be
  // read: a pipe or FIFO as a stream, a block device (a disc in its drive) at
  // offsets. Entries met on a walk never are. With `path` "-": standard input.
  bool named = false;
};

// The size Open gives for a stream, which has none: it is read with ReadStream.
inline constexpr int64_t StreamSize = -2;
// What ReadStream gives when the stop flag was set while it waited.
inline constexpr int64_t StreamStopped = -2;

// A file of OpenAhead's batch.
struct AheadFile {
  const FileRef* file = nullptr;  // listed as a regular file, and not named
  void* buffer = nullptr;         // room for the batch's `room` bytes
  FileHandle handle = -1;         // as Open gives
  int64_t size = -1;              // as Open gives
  // The bytes at the start of the file, read into `buffer` after the open found
  // a regular file of fewer than `room` bytes; a read of `room` that came back
  // short met the end of the file. NotReadAhead when they were not read.
  int64_t got = -1;
};
inline constexpr int64_t NotReadAhead = -1;

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  // Opens an existing regular file for reading, shared with other readers, or
  // takes hold of a FIFO without opening it for reading (its size is 0), and
  // gives its size. A link is followed only where it was listed as one (or
  // named by path). Never blocks, is not inherited by child processes, and never
  // opens a character device, socket or directory (opening a tape or watchdog
  // device acts on it). An entry the user named may also be a pipe or FIFO,
  // opened for reading with the size StreamSize, or a block device, with its
  // size. -1 on failure.
  virtual FileHandle Open(const FileRef& file, int64_t& size) = 0;
  // Reads up to count bytes at offset with one call of the system; may come back
  // short before the end of the file. 0 at the end, -1 on failure.
  virtual int64_t ReadAt(FileHandle handle, void* buffer, int64_t count, int64_t offset) = 0;
  // Reads the next bytes of a stream, at most count: as soon as some are there,
  // waiting for them (and for a FIFO's first writer) as long as it takes unless
  // `stop` (may be null) is set meanwhile, which gives StreamStopped. 0 at the
  // end, -1 on failure. A layer that cannot read streams fails them.
  virtual int64_t ReadStream(FileHandle handle, void* buffer, int64_t count, const std::atomic<bool>* stop);
  virtual void Close(FileHandle handle) = 0;
  // Whether OpenAhead makes one call of the system serve many files: a scan of
  // many small files then costs far fewer. Where it does not, files are best
  // opened one by one, as each is scanned.
  virtual bool BatchesCalls() const { return false; }
  // Opens each file as Open does, and may read a small one's first bytes as well.
  virtual void OpenAhead(AheadFile* files, size_t count, int64_t room);
  // Closes each handle as Close does.
  virtual void CloseAll(const FileHandle* handles, size_t count);
};

// The layer in use: the system's unless a test has put another in its place.
FileLayer& Files();
// The system's own, of this platform.
FileLayer& SystemFiles();
// nullptr puts the real layer back.
void SetFilesForTesting(FileLayer* layer);
// false makes the system's layer open and read each file with calls of its own,
// as where batches are refused; true gives batches back where there are any.
void AllowBatchedCallsForTesting(bool allowed);

}  // namespace platform
