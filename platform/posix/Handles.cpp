#include "platform/Handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

namespace platform {
namespace {

// Past this the limit is as good as none, and counting up to it would take long.
constexpr long Plenty = 1L << 20;

long OpenNow(long limit) {
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    long count = -1;  // the listing's own
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
    return count - 2;  // "." and ".."
  }
  long count = 0;
  for (int fd = 0; fd < limit && fd < 65536; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  return count;
}

}  // namespace

long FreeHandles() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= static_cast<rlim_t>(Plenty))
    return Plenty;
  const long cap = static_cast<long>(limit.rlim_cur);
  const long free = cap - OpenNow(cap);
  return free > 0 ? free : 0;
}

}  // namespace platform
