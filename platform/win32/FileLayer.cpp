#include "platform/FileLayer.h"

#include <windows.h>

#include <cstdint>

#include "NtOpen.h"
#include "Wide.h"

namespace platform {
namespace {

// Shared with other readers, never with a writer: a file that is being written
// is not read half-way.
constexpr DWORD ShareReaders = FILE_SHARE_READ;

// How often a wait for a stream's data looks at the stop flag.
constexpr DWORD StopLookMs = 50;

// Standard input, named "-": a handle of our own to it, read as a stream when it
// is a pipe and at offsets when it is a file; a console is never read.
FileHandle OpenStandardInput(int64_t& size) {
  HANDLE own = INVALID_HANDLE_VALUE;
  HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return -1;
  LARGE_INTEGER bytes{};
  const DWORD type = GetFileType(own);
  if (type == FILE_TYPE_PIPE) {
    size = StreamSize;
  } else if (type == FILE_TYPE_DISK && GetFileSizeEx(own, &bytes)) {
    size = bytes.QuadPart;
  } else {
    CloseHandle(own);
    return -1;
  }
  return reinterpret_cast<FileHandle>(own);
}

class Win32Files final : public FileLayer {
 public:
  FileHandle Open(const FileRef& file, int64_t& size) override {
    if (file.named && file.folder == nullptr && file.name.empty() && file.path == "-") return OpenStandardInput(size);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (file.folder != nullptr) {
      const ULONG linkRule = file.listed == EntryType::Link ? 0 : FILE_OPEN_REPARSE_POINT;
      handle = win32::OpenRelative(win32::Record(file.folder->Native()).handle, win32::Widen(file.name),
                                   FILE_READ_DATA | FILE_READ_ATTRIBUTES, ShareReaders,
                                   FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY | linkRule);
    } else {
      const std::wstring path = win32::LongPath(file.name.empty() ? file.path : file.name);
      if (path.empty()) return -1;  // a device
      handle = CreateFileW(path.c_str(), GENERIC_READ, ShareReaders, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) return -1;
    // Only a file on a disk: a pipe, console or device is never read. Each query
    // costs a call into the system, slow under Wine, and a tree has many files:
    // the attributes and reparse tag in one, the size in another. (The one query
    // that gives both also asks for the volume's serial number, which costs Wine
    // a round trip to its mount manager: about 1.5 ms a file.)
    FILE_ATTRIBUTE_TAG_INFO tag{};
    FILE_STANDARD_INFO standard{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
      CloseHandle(handle);
      return -1;
    }
    // A link is followed only where the listing said it is one; an entry that
    // has become a link since is opened as the link itself, and turned away.
    if (file.folder != nullptr && file.listed != EntryType::Link && win32::IsLinkTag(tag.FileAttributes, tag.ReparseTag)) {
      CloseHandle(handle);
      return -1;
    }
    size = standard.EndOfFile.QuadPart;
    return reinterpret_cast<FileHandle>(handle);
  }

  int64_t ReadAt(FileHandle handle, void* buffer, int64_t count, int64_t offset) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const DWORD want = static_cast<DWORD>(count < (int64_t{1} << 30) ? count : int64_t{1} << 30);
    DWORD got = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(handle), buffer, want, &got, &at)) return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }

  int64_t ReadStream(FileHandle handle, void* buffer, int64_t count, const std::atomic<bool>* stop) override {
    HANDLE pipe = reinterpret_cast<HANDLE>(handle);
    for (;;) {
      // An anonymous pipe cannot be waited on with a time limit: look whether
      // bytes are there, and read only those, so that a stop is seen meanwhile.
      DWORD there = 0;
      const bool looked = PeekNamedPipe(pipe, nullptr, 0, nullptr, &there, nullptr);
      if (!looked && GetLastError() == ERROR_BROKEN_PIPE) return 0;
      // A pipe that cannot be looked into is read as it comes, waiting.
      if (!looked || there > 0) {
        const int64_t most = looked ? int64_t{there} : int64_t{1} << 20;
        const DWORD want = static_cast<DWORD>(count < most ? count : most);
        DWORD got = 0;
        if (ReadFile(pipe, buffer, want, &got, nullptr)) return got;
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
      }
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return StreamStopped;
      Sleep(StopLookMs / 10);
    }
  }

  void Close(FileHandle handle) override { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

};

}  // namespace

// Every file has calls of its own here.
void AllowBatchedCallsForTesting(bool) {}

FileLayer& SystemFiles() {
  static Win32Files files;
  return files;
}

}  // namespace platform
