#pragma once
// Writes a file whole, in place of any file of that name, so that a failed save
// loses nothing: the bytes go to a new file beside it, renamed over it once all
// are written. Where the folder takes no new file, a file the user may write is
// rewritten in place instead, as any editor would.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Takes the bytes in order; false when they could not all be written.
using WriteBytes = std::function<bool(std::string_view bytes)>;

// `produce` writes the contents through the function it is given and returns
// false when a write failed. On failure returns false with the system's reason.
bool ReplaceFile(const std::string& path, const std::function<bool(const WriteBytes&)>& produce,
                 std::string& reason);

}  // namespace platform
