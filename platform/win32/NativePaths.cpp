#include "platform/PathRules.h"

// Names reach the program as UTF-8, whatever the system's code page.
PathSyntax NativePathSyntax() { return WindowsPaths(65001); }
