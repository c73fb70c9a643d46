#pragma once
// Carries changes from any thread to the thread of a QObject (the UI thread), in
// the order each thread posts them.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::qt {

class THandOver : public std::enable_shared_from_this<THandOver> {
 public:
  using Op = std::function<void()>;

  // Made on the context's thread. The ops run there. Dropping the context
  // detaches the hand-over.
  static std::shared_ptr<THandOver> Create(QObject* context);
  ~THandOver();
  THandOver(const THandOver&) = delete;
  THandOver& operator=(const THandOver&) = delete;

  // Any thread. Never waits for the UI thread. A no-op once detached.
  void Post(Op op);
  // After it returns nothing pending runs, later posts are dropped, and the
  // context is never touched again. Call it on the context's thread.
  void Detach();
  bool Detached() const { return detached_.load(std::memory_order_acquire); }
  // Runs what is pending now; on the context's thread.
  void Drain();

 private:
  class Receiver;
  THandOver() = default;

  std::mutex mutex_;
  std::vector<Op> pending_;
  // One drain event at a time, however many ops wait behind it.
  bool drainQueued_ = false;
  std::atomic<bool> detached_{false};
  Receiver* receiver_ = nullptr;  // a child of the context; guarded by mutex_
};

}  // namespace platform::qt
