#pragma once
// Carries changes from any thread to the UI thread, in the order each thread
// posts them. However many changes wait, the UI thread's queue holds one wake-up
// for them: a million lines never flood it. Each toolkit says how to wake its UI
// thread; the rest is here.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

class TPoster {
 public:
  using Op = std::function<void()>;

  virtual ~TPoster() = default;
  TPoster(const TPoster&) = delete;
  TPoster& operator=(const TPoster&) = delete;

  // Any thread. Never waits for the UI thread. A no-op once detached.
  void Post(Op op);
  // After it returns nothing pending runs, later posts are dropped, and the UI
  // is never woken again. On the UI thread.
  void Detach();
  bool Detached() const { return detached_.load(std::memory_order_acquire); }
  // Runs what is pending now; on the UI thread, when woken. An op that throws
  // leaves the rest queued behind a new wake-up, and the error goes on up; so
  // does a drain that has run long.
  void Drain();

 protected:
  TPoster() = default;
  // Asks the UI thread to call Drain once; false when the request could not be
  // made, so that the next post tries again. Called with the poster's lock
  // held, never again before that Drain has begun.
  virtual bool Wake() = 0;
  // Called with the lock held when the poster detaches: forget the UI's objects.
  virtual void Forget() {}

 private:
  // Puts ops[from...] back before anything posted since, and wakes the UI.
  void Requeue(std::vector<Op>& ops, size_t from);

  std::mutex mutex_;
  std::vector<Op> pending_;
  bool woken_ = false;
  std::atomic<bool> detached_{false};
};

}  // namespace platform
