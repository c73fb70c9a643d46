#pragma once
// An open that fails for want of a handle is a wait, not a failure: handles come
// back as the scan's other files close, or as other programs close theirs.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {

// Calls `open` (which gives a descriptor, or -1 with errno set) again while it
// fails with EMFILE or ENFILE. A minute with no handle to be had means they are
// held by something that is not giving them back: the failure then stands.
template <class Open>
int RetryWhileOutOfHandles(Open open) {
  using namespace std::chrono_literals;
  auto pause = 1ms;
  const auto giveUp = std::chrono::steady_clock::now() + 1min;
  for (;;) {
    const int fd = open();
    const int error = errno;
    if (fd >= 0 || (error != EMFILE && error != ENFILE) || std::chrono::steady_clock::now() >= giveUp) {
      errno = error;
      return fd;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace platform
