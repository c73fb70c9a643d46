// The poster on a window's message queue: however many changes a thread posts,
// the queue holds one wake-up for them, and none once the poster is detached.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/MessagePoster.h"

namespace {

using platform::win32::TMessagePoster;

// A window of this thread's that only receives.
struct MessageWindow {
  HWND handle = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ~MessageWindow() { DestroyWindow(handle); }
};

int WakeUpsWaiting(HWND window) {
  int count = 0;
  MSG message;
  const UINT wake = TMessagePoster::WakeMessage();
  while (PeekMessageW(&message, window, wake, wake, PM_REMOVE)) ++count;
  return count;
}

TEST(MessagePoster, ManyPostsFromAThreadWakeTheWindowOnceAndRunInOrder) {
  MessageWindow window;
  ASSERT_NE(window.handle, nullptr);
  const auto poster = TMessagePoster::Create(window.handle);
  constexpr int Posts = 20000;
  int ran = 0;
  bool inOrder = true;
  std::thread([&] {
    for (int i = 0; i < Posts; ++i)
      poster->Post([&ran, &inOrder, i] { inOrder = inOrder && ran == i; ++ran; });
  }).join();
  EXPECT_EQ(WakeUpsWaiting(window.handle), 1);
  poster->Drain();
  EXPECT_EQ(ran, Posts);
  EXPECT_TRUE(inOrder);

  // Drained, the next post wakes the window again.
  poster->Post([&ran] { ++ran; });
  EXPECT_EQ(WakeUpsWaiting(window.handle), 1);
  poster->Drain();
  EXPECT_EQ(ran, Posts + 1);

  poster->Detach();
  poster->Post([&ran] { ++ran; });
  EXPECT_EQ(WakeUpsWaiting(window.handle), 0);
  poster->Drain();
  EXPECT_EQ(ran, Posts + 1);
}

}  // namespace
