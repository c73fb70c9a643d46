#pragma once
#include <cstdint>

namespace platform {
// Milliseconds of a monotonic clock, truncated to 32 bits: it wraps about every
// 49.7 days, so intervals are taken as unsigned differences.
uint32_t TickCount();
}  // namespace platform
