/*
 * Opens one entry by name relative to an open folder handle through the native file-creation call,
 * and tells whether an entry's reparse point stands for another name. OpenRelative turns away any
 * name that could lead past the folder. IsLinkHandle reads the attributes and reparse tag from a
 * handle and hands them to IsLinkTag.
 */
#include "NtOpen.h"

#include <winternl.h>

namespace platform::win32 {

HANDLE OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                    ULONG options) {
  // One entry only: a separator or a colon (a stream) would reach somewhere else.
  if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/:") != std::wstring::npos ||
      name.size() * sizeof(wchar_t) > 0xFFFE)
    return INVALID_HANDLE_VALUE;
  UNICODE_STRING unicode;
  unicode.Buffer = const_cast<wchar_t*>(name.c_str());
  // The length is in bytes with no terminator; the size check above keeps it within a USHORT, so
  // 100 characters give 200.
  unicode.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  const NTSTATUS result = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                                       share, FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT,
                                       nullptr, 0);
  // A negative NTSTATUS is an error; success and warnings are zero or above.
  if (result < 0 || handle == nullptr) return INVALID_HANDLE_VALUE;
  return handle;
}

bool IsLinkTag(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

bool IsLinkHandle(HANDLE handle, bool& directory) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    directory = false;
    return true;  // what cannot be told is not trusted
  }
  directory = (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return IsLinkTag(info.FileAttributes, info.ReparseTag);
}

}  // namespace platform::win32
