#pragma once

namespace platform {
// The processors this process may run on (its affinity), at least 1.
int UsableCores();
}  // namespace platform
