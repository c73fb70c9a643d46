/*
 * Gives this process's working set, the memory it has resident, in whole KiB, or -1 when Windows
 * cannot report it.
 */
#include <windows.h>

#include <psapi.h>

#include "tests/TestSupport.h"

namespace testing_support {

long ResidentKiB() {
  PROCESS_MEMORY_COUNTERS memory{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) return -1;
  // Integer division rounds down, so 1023 bytes would count as 0 KiB.
  return static_cast<long>(memory.WorkingSetSize / 1024);
}

}  // namespace testing_support
