#include "platform/Handles.h"

namespace platform {

// Windows sets no limit on a process's handles that a scan could reach.
long FreeHandles() { return 1L << 20; }

}  // namespace platform
