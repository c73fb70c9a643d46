#pragma once
// What the window shows for bytes that may not be UTF-8. Both results are
// always valid UTF-8.
#include <string>
#include <string_view>

// For lines and labels: valid UTF-8 as it is; every byte that is not part of a
// valid sequence, and every control character, as \xNN.
std::string ReadableText(std::string_view bytes);
// For the edit field, where the user may type: the same, but each such byte or
// control character becomes U+FFFD.
std::string ShownName(std::string_view bytes);
