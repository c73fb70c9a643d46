#include "platform/Folder.h"

#include <windows.h>

#include <string_view>

#include "NtOpen.h"
#include "Wide.h"

namespace platform {
namespace {

using win32::FolderRecord;

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK ListAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

Folder Hold(HANDLE handle, std::wstring path) {
  if (handle == INVALID_HANDLE_VALUE) return Folder();
  auto* record = new FolderRecord{handle, std::move(path)};
  return Folder(reinterpret_cast<intptr_t>(record));
}

// By path, for what the user named: a link on the way is followed.
HANDLE OpenByPath(const std::wstring& longPath, DWORD access, bool followLink) {
  if (longPath.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileW(longPath.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

bool IdentityOfHandle(HANDLE handle, FolderIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity = {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  return true;
}

bool IsDirectoryHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

EntryType TypeOfHandle(HANDLE handle) {
  bool directory = false;
  if (win32::IsLinkHandle(handle, directory)) return EntryType::Link;
  return directory ? EntryType::Directory : EntryType::Regular;
}

std::wstring Child(const std::wstring& folder, const std::string& name) {
  std::wstring path = folder;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path + win32::Widen(name);
}

}  // namespace

namespace win32 {
const FolderRecord& Record(intptr_t native) { return *reinterpret_cast<const FolderRecord*>(native); }
}  // namespace win32

void Folder::Close() {
  if (native_ >= 0) {
    auto* record = reinterpret_cast<FolderRecord*>(native_);
    CloseHandle(record->handle);
    delete record;
  }
  native_ = -1;
}

Folder OpenFolder(const std::string& path) {
  std::wstring longPath = win32::LongPath(path);
  HANDLE handle = OpenByPath(longPath, ListAccess, true);
  if (handle != INVALID_HANDLE_VALUE && !IsDirectoryHandle(handle)) {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  return Hold(handle, std::move(longPath));
}

Folder OpenSubfolder(const Folder& parent, const std::string& name) {
  const FolderRecord& above = win32::Record(parent.Native());
  HANDLE handle = win32::OpenRelative(above.handle, win32::Widen(name), ListAccess, ShareAll,
                                      FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
  if (handle == INVALID_HANDLE_VALUE) return Folder();
  bool directory = false;
  if (win32::IsLinkHandle(handle, directory) || !directory) {
    CloseHandle(handle);
    return Folder();
  }
  return Hold(handle, Child(above.path, name));
}

// The system has no ".." relative to a handle: the parent is opened by the path
// the child was reached by, and taken only if it is still the folder it was.
Folder OpenParent(const Folder& child, const FolderIdentity& expected) {
  const std::wstring& path = win32::Record(child.Native()).path;
  const size_t cut = path.find_last_of(L'\\');
  // "\\?\C:\" and "\\?\UNC\server\share" have no parent to climb to.
  if (cut == std::wstring::npos || cut + 1 >= path.size() || cut < 6) return Folder();
  std::wstring parentPath = path.substr(0, cut);
  if (parentPath.size() == 6 && parentPath[5] == L':') parentPath += L'\\';  // "\\?\C:" is the drive's root
  HANDLE handle = OpenByPath(parentPath, ListAccess, false);
  FolderIdentity found;
  if (handle == INVALID_HANDLE_VALUE) return Folder();
  bool directory = false;
  if (win32::IsLinkHandle(handle, directory) || !directory || !IdentityOfHandle(handle, found) ||
      !(found == expected)) {
    CloseHandle(handle);
    return Folder();
  }
  return Hold(handle, std::move(parentPath));
}

bool IdentityOf(const Folder& folder, FolderIdentity& identity) {
  return IdentityOfHandle(win32::Record(folder.Native()).handle, identity);
}

bool TypeOf(const Folder& folder, const std::string& name, EntryType& type) {
  HANDLE handle = win32::OpenRelative(win32::Record(folder.Native()).handle, win32::Widen(name),
                                      FILE_READ_ATTRIBUTES, ShareAll,
                                      FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
  if (handle == INVALID_HANDLE_VALUE) return false;
  type = TypeOfHandle(handle);
  CloseHandle(handle);
  return true;
}

bool TypeOfPath(const std::string& path, EntryType& type) {
  const std::wstring longPath = win32::LongPath(path);
  if (longPath.empty()) {
    // A device name: it exists, and the file layer will not open it.
    type = EntryType::Other;
    return GetFileAttributesW(win32::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  HANDLE handle = OpenByPath(longPath, FILE_READ_ATTRIBUTES, false);
  if (handle == INVALID_HANDLE_VALUE) return false;
  type = TypeOfHandle(handle);
  CloseHandle(handle);
  return true;
}

bool IsFolder(const std::string& path) {
  HANDLE handle = OpenByPath(win32::LongPath(path), FILE_READ_ATTRIBUTES, true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool folder = IsDirectoryHandle(handle);
  CloseHandle(handle);
  return folder;
}

bool IsRegularFile(const std::string& path) {
  HANDLE handle = OpenByPath(win32::LongPath(path), FILE_READ_ATTRIBUTES, true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool file = GetFileType(handle) == FILE_TYPE_DISK && !IsDirectoryHandle(handle);
  CloseHandle(handle);
  return file;
}

std::string WhyNotAFile(const std::string& path) {
  if (path == "-") {
    const DWORD type = GetFileType(GetStdHandle(STD_INPUT_HANDLE));
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE ? std::string() : "it is a console or a device, not a file";
  }
  // Names such as NUL or CON, and \\.\ paths, lead to devices.
  if (win32::LongPath(path).empty() && GetFileAttributesW(win32::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES)
    return "it is a device, not a file";
  return {};
}

bool LinkLeadsToFolder(const Folder& folder, const std::string& name) {
  HANDLE handle = win32::OpenRelative(win32::Record(folder.Native()).handle, win32::Widen(name),
                                      FILE_READ_ATTRIBUTES, ShareAll, FILE_OPEN_FOR_BACKUP_INTENT);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool isFolder = IsDirectoryHandle(handle);
  CloseHandle(handle);
  return isFolder;
}

// The system's listing takes a path and applies the mask by its own wildcard
// rules. Between the listing and the opens the folder could be swapped for
// another; the opens go through the held handle, so a stranger could at most
// lend names, and a folder seen to change while it was listed is not trusted.
namespace {

// The listing takes < > and " as wildcards of its own (">" matched "clean.bi>"
// to clean.bin); only * and ? are ours. Those, | and the control characters,
// are in no name, so a mask holding one matches nothing.
bool MaskCanMatch(const std::string& mask) {
  if (mask.empty()) return false;
  for (const char c : mask)
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>\"|").find(c) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

bool ListFolder(const Folder& folder, const std::string& mask, std::vector<ListedEntry>& entries) {
  const FolderRecord& record = win32::Record(folder.Native());
  if (!MaskCanMatch(mask)) return true;
  FolderIdentity held;
  if (!IdentityOfHandle(record.handle, held)) return false;
  const auto stillHeld = [&] {
    HANDLE now = OpenByPath(record.path, FILE_READ_ATTRIBUTES, false);
    if (now == INVALID_HANDLE_VALUE) return false;
    FolderIdentity seen;
    const bool same = IdentityOfHandle(now, seen) && seen == held;
    CloseHandle(now);
    return same;
  };
  if (!stillHeld()) return false;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileExW(Child(record.path, mask).c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) && stillHeld();
  }
  std::vector<ListedEntry> listed;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    EntryType type = EntryType::Regular;
    if (win32::IsLinkTag(found.dwFileAttributes, found.dwReserved0))
      type = EntryType::Link;
    else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      type = EntryType::Directory;
    listed.push_back({win32::Narrow(name), type});
  } while (FindNextFileW(find, &found));
  const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  if (!stillHeld()) return false;
  for (ListedEntry& e : listed) entries.push_back(std::move(e));
  return whole;
}

std::string FullPath(const std::string& path) {
  const std::wstring full = win32::FullPathW(win32::Widen(path));
  return full.empty() ? path : win32::Narrow(full);
}

std::string CurrentFolderPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return win32::Narrow(buffer);
    }
    buffer.resize(n);
  }
}

}  // namespace platform
