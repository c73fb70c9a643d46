#pragma once
// The poster on a Win32 window's message queue: changes from any thread run on
// the thread that owns the window (the UI thread), behind one posted message
// however many wait. The window's procedure calls Drain when WakeMessage comes.
#include <memory>

#include "platform/Poster.h"

namespace platform::win32 {

class TMessagePoster : public TPoster {
 public:
  // The message the window's procedure answers with Drain.
  static unsigned WakeMessage();

  // `window` is an HWND of the UI thread; it must outlive the poster or detach it.
  static std::shared_ptr<TMessagePoster> Create(void* window);

 protected:
  bool Wake() override;
  void Forget() override { window_ = nullptr; }

 private:
  explicit TMessagePoster(void* window) : window_(window) {}

  void* window_;  // guarded by the poster's lock
};

}  // namespace platform::win32
