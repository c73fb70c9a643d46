/*
 * Where no ring exists, every batch is refused and rings never work here.
 */
#include "platform/posix/FileRing.h"

namespace platform {

bool RunOnRing(RingCall*, size_t) { return false; }
void AllowRing(bool) {}
bool RingWorksHere() { return false; }

}  // namespace platform
