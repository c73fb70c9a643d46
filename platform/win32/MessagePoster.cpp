#include "MessagePoster.h"

#include <windows.h>

namespace platform::win32 {

unsigned TMessagePoster::WakeMessage() {
  // Registered, so that no control's own WM_APP use can collide with it.
  static const UINT message = RegisterWindowMessageW(L"Veltrane.Poster.Wake");
  return message;
}

std::shared_ptr<TMessagePoster> TMessagePoster::Create(void* window) {
  return std::shared_ptr<TMessagePoster>(new TMessagePoster(window));
}

bool TMessagePoster::Wake() {
  // A full queue refuses the message: the next post asks again.
  return window_ != nullptr && PostMessageW(static_cast<HWND>(window_), WakeMessage(), 0, 0) != FALSE;
}

}  // namespace platform::win32
