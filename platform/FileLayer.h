#pragma once
// The few file-system calls the scanner needs, behind one seam so that tests can
// inject faults.
#include <cstdint>
#include <string>

namespace platform {

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  // Opens an existing regular file for reading, shared with other readers, or
  // takes hold of a FIFO without opening it for reading (its size is 0). Never
  // blocks, is not inherited by child processes, and never opens a device, socket
  // or directory (opening a device node can have side effects). -1 on failure.
  virtual int Open(const std::string& path) = 0;
  // Size in bytes, or -1.
  virtual int64_t Size(int handle) = 0;
  // Reads up to count bytes at offset. Comes back short only at the end of the
  // file; -1 on failure.
  virtual int64_t ReadAt(int handle, void* buffer, int64_t count, int64_t offset) = 0;
  virtual void Close(int handle) = 0;
};

// The layer in use: the real one unless a test has put another in its place.
FileLayer& Files();
// nullptr puts the real layer back.
void SetFilesForTesting(FileLayer* layer);

}  // namespace platform
