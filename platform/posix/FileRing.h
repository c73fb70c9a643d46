#pragma once
// Many calls of the system made with one entry into the kernel, on a ring the
// calling thread keeps. Only where the system has one (Linux's io_uring) and
// lets this process use it; elsewhere every call says so and the caller makes
// its calls one by one.
#include <cstddef>
#include <cstdint>

namespace platform {

struct RingCall {
  enum Kind : uint8_t { OpenAt, Read, Close };
  Kind kind = OpenAt;
  int fd = -1;                 // OpenAt: the folder; Read, Close: the file
  const char* name = nullptr;  // OpenAt
  int flags = 0;               // OpenAt
  void* buffer = nullptr;      // Read, at offset 0
  uint32_t count = 0;          // Read
  int64_t result = 0;          // as the plain call's, or -errno
};

// ThreadSanitizer follows handles through the calls that make and free them,
// and a ring's calls are out of its sight: it would take two files given the
// same number one after the other for one file used by two threads at once.
// Under it, handles are made and freed with plain calls; reads stay on the ring.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool RingMakesHandles = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool RingMakesHandles = false;
#else
inline constexpr bool RingMakesHandles = true;
#endif
#else
inline constexpr bool RingMakesHandles = true;
#endif

// The most calls one RunOnRing takes.
inline constexpr size_t RingCalls = 32;

// Makes every call, in no particular order, and waits for all of them. False,
// with none made, where there is no ring to be had: on this system, in this
// process (refused once, never asked again), or on this thread.
bool RunOnRing(RingCall* calls, size_t count);
// false: RunOnRing refuses every batch, as where the system has no ring.
void AllowRing(bool allowed);
// Whether this process may have rings, and they are allowed.
bool RingWorksHere();

}  // namespace platform
