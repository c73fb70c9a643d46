/*
 * Milliseconds since the system started, as the system's 32-bit count, which wraps.
 */
#include "platform/Clock.h"

#include <windows.h>

namespace platform {
uint32_t TickCount() { return GetTickCount(); }
}  // namespace platform
