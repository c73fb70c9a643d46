#pragma once
// Opening an entry relative to a folder handle, the way openat does on POSIX:
// the folder cannot be swapped under the open, and no full path is built, so no
// path length limit applies either.
#include <windows.h>

#include <string>

namespace platform::win32 {

struct FolderRecord {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;  // the "\\?\" form, for the listing, which takes a path
};

const FolderRecord& Record(intptr_t native);

// `name` (one entry, no separators) in `folder`; INVALID_HANDLE_VALUE on failure.
// `options` are NtCreateFile's create options, beyond synchronous I/O.
HANDLE OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                    ULONG options);

// A reparse point that stands for another name (a symbolic link, a junction), as
// opposed to one that only changes how its data is stored. A tag the system does
// not give (Wine gives 0) counts as a link: such an entry is never walked into.
bool IsLinkTag(DWORD attributes, DWORD tag);
// The same, asked of an open handle.
bool IsLinkHandle(HANDLE handle, bool& directory);

}  // namespace platform::win32
