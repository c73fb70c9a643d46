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

class Win32Files final : public FileLayer {
 public:
  FileHandle Open(const FileRef& file, int64_t& size) override {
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
    // Only a file on a disk: a pipe, console or device is never read. One query
    // gives the kind, the size and whether it is a reparse point; each query
    // costs a call into the system, slow under Wine, and a tree has many files.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(handle);
      return -1;
    }
    // A link is followed only where the listing said it is one; an entry that
    // has become a link since is opened as the link itself, and turned away. Its
    // tag, a second query, is needed only for a reparse point.
    if (file.folder != nullptr && file.listed != EntryType::Link &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsNamedLink(handle)) {
      CloseHandle(handle);
      return -1;
    }
    size = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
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

  void Close(FileHandle handle) override { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

 private:
  // Storage reparse points (deduplicated or cloud files) are data and read
  // through; only a link to another name is refused.
  static bool IsNamedLink(HANDLE handle) {
    bool directory = false;
    return win32::IsLinkHandle(handle, directory);
  }
};

}  // namespace

FileLayer& SystemFiles() {
  static Win32Files files;
  return files;
}

}  // namespace platform
