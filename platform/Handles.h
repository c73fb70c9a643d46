#pragma once

namespace platform {
// How many more files and folders this process may hold open at once: its limit
// less what it holds now. Large where the system sets no such limit.
long FreeHandles();
}  // namespace platform
