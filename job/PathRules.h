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
// "Select dir": the folder with "/*" added ("/" gives "/*").
std::string FolderMaskPath(std::string_view folder);
