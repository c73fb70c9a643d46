/*
 * Counts the cores this process may run on: its affinity mask where available, else the cores
 * online.
 */
#include "platform/Cores.h"

#include <sched.h>
#include <unistd.h>

namespace platform {

int UsableCores() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // A failed query still answers one.
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace platform
