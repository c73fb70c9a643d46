#pragma once
// The few file-system calls the scanner needs, behind one seam so that tests can
// inject faults.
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
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  // Opens an existing regular file for reading, shared with other readers, or
  // takes hold of a FIFO without opening it for reading (its size is 0), and
  // gives its size. A link is followed only where it was listed as one (or
  // named by path). Never blocks, is not inherited by child processes, and never
  // opens a device, socket or directory (opening a device node can have side
  // effects). -1 on failure.
  virtual FileHandle Open(const FileRef& file, int64_t& size) = 0;
  // Reads up to count bytes at offset with one call of the system; may come back
  // short before the end of the file. 0 at the end, -1 on failure.
  virtual int64_t ReadAt(FileHandle handle, void* buffer, int64_t count, int64_t offset) = 0;
  virtual void Close(FileHandle handle) = 0;
};

// The layer in use: the system's unless a test has put another in its place.
FileLayer& Files();
// The system's own, of this platform.
FileLayer& SystemFiles();
// nullptr puts the real layer back.
void SetFilesForTesting(FileLayer* layer);

}  // namespace platform
