/*
 * Milliseconds on the steady clock cut to 32 bits, so readings wrap and compare only by
 * difference.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {
uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
}  // namespace platform
