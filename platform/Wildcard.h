#pragma once
#include <string_view>

namespace platform {
// '*' matches any run of bytes, '?' any one byte; every other byte matches itself.
// Case-sensitive; a leading '.' is not special. These are the listing's rules on
// POSIX, where the system has none of its own.
bool MatchesWildcard(std::string_view name, std::string_view mask);
}  // namespace platform
