/*
 * On POSIX, native paths follow POSIX syntax and a full path is the path unchanged.
 */
#include "platform/Folder.h"
#include "platform/PathRules.h"

PathSyntax NativePathSyntax() { return PosixPaths; }

namespace platform {
std::string FullPath(const std::string& path) { return path; }
}  // namespace platform
