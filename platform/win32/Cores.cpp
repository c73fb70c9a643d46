/*
 * Counts the processors this process may run on, or else every active processor, and never less
 * than one.
 */
#include "platform/Cores.h"

#include <windows.h>

#include <bit>

namespace platform {

int UsableCores() {
  DWORD_PTR process = 0, system = 0;
  // A mask of binary 1011 allows three cores.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? static_cast<int>(all) : 1;
}

}  // namespace platform
