#pragma once
// How a path typed or chosen in the window splits into the folder to scan and the
// name or mask to match. '/' is the only separator.
#include <string>
#include <string_view>

// Everything up to the last '/', keeping that '/' only when it is the first
// character or follows another '/': "/img/*" -> "/img", "/*" -> "/", "a.bin" -> "".
std::string FolderPart(std::string_view path);
// Everything after the last '/' (may be empty).
std::string MaskPart(std::string_view path);
// '*' matches any run of bytes, '?' any one byte; every other byte matches itself.
// Case-sensitive; a leading '.' is not special.
bool MatchesMask(std::string_view name, std::string_view mask);
// `path` as seen from the folder `base`: itself when it starts with '/'.
std::string AbsolutePath(std::string_view path, std::string_view base);
// The same path without "." steps and doubled '/', for the lines: "/a/./b//c" ->
// "/a/b/c". ".." stays, since a link may stand before it.
std::string CleanPath(std::string_view path);
// "Select dir": the folder with "/*" added ("/" gives "/*").
std::string FolderMaskPath(std::string_view folder);
