#pragma once
// How a path typed or chosen in the window, or given to veltrane-scan, splits into
// the folder to scan and the name or mask to match, and how the lines join folders
// and names. POSIX: '/' is the only separator. Windows: '\' separates, and so does
// '/', which the system takes too; a colon ends a drive ("D:x"); the program writes
// '\'. Both rule sets are plain functions, so either is tested on any system.
#include <string>
#include <string_view>

struct PathSyntax {
  bool windows = false;
  // The code page of a Windows path's bytes: the second byte of a double-byte
  // character may be 0x5C, and is then no backslash. 65001 is UTF-8.
  unsigned codePage = 0;
};

inline constexpr PathSyntax PosixPaths{false, 0};
constexpr PathSyntax WindowsPaths(unsigned codePage = 65001) { return {true, codePage}; }

// The rules of the system the program was built for (each platform folder gives
// its own). The Windows build runs with UTF-8 as its code page.
PathSyntax NativePathSyntax();

// Whether `byte` starts a double-byte character in `codePage`. Only the East Asian
// double-byte code pages (932, 936, 949, 950) have such bytes.
bool IsLeadByte(unsigned codePage, unsigned char byte);

// Everything up to the last separator (and on Windows the last colon). A final
// separator stays only when it is the first character or follows a separator or a
// colon: "/img/*" -> "/img", "/*" -> "/", "D:\*" -> "D:\", "D:x" -> "D:", "a.bin" -> "".
std::string FolderPart(std::string_view path, PathSyntax syntax = NativePathSyntax());
// Everything after it (may be empty).
std::string MaskPart(std::string_view path, PathSyntax syntax = NativePathSyntax());
// POSIX: starts with '/'. Windows: "D:\x", "\\server\share\x", "\\?\D:\x"; not "\x"
// (the current drive's root) nor "D:x" (drive D's current folder).
bool IsAbsolutePath(std::string_view path, PathSyntax syntax = NativePathSyntax());
// `path` as seen from the folder `base`: itself when it is absolute. On Windows "\x"
// starts at the root of base's drive or share, and "D:x" at `base` when base is on
// drive D. Any other drive's current folder is known to the system alone, so such a
// path, or one that `base` gives no root, comes back as it is (platform::FullPath).
std::string AbsolutePath(std::string_view path, std::string_view base,
                         PathSyntax syntax = NativePathSyntax());
// `path` made absolute from `base` by the native rules, or by the system where
// only it knows the way (on Windows "E:x" from drive E's current folder). An
// empty `base` leaves a relative path to the system as it is.
std::string ResolvedPath(const std::string& path, const std::string& base);
// The same path without "." steps and doubled separators, for the lines:
// "/a/./b//c" -> "/a/b/c". ".." stays, since a link may stand before it. Windows
// keeps a leading "\\" and a "\\?\" or "\\.\" prefix, and writes '\'.
std::string CleanPath(std::string_view path, PathSyntax syntax = NativePathSyntax());
// "Select dir": the folder with a separator added unless it ends in one, then '*'
// ("/img" -> "/img/*", "/" -> "/*", "D:\" -> "D:\*").
std::string FolderMaskPath(std::string_view folder, PathSyntax syntax = NativePathSyntax());
// `name` in `folder`, with a separator between them unless the folder is empty or
// already ends in one (or, on Windows, in the colon of "D:").
std::string JoinPath(std::string_view folder, std::string_view name,
                     PathSyntax syntax = NativePathSyntax());
