#include "Poster.h"

#include <chrono>

namespace platform {

namespace {
// The longest a drain goes on before it lets the UI thread do anything else.
constexpr auto DrainSlice = std::chrono::milliseconds(30);
}  // namespace

void TPoster::Post(Op op) {
  std::lock_guard lock(mutex_);
  if (detached_.load(std::memory_order_relaxed)) return;
  pending_.push_back(std::move(op));
  if (woken_) return;
  // Under the lock, so that the drain, which takes it first, is ordered after
  // everything this thread did before.
  woken_ = Wake();
}

void TPoster::Detach() {
  std::vector<Op> dropped;
  std::lock_guard lock(mutex_);
  detached_.store(true, std::memory_order_release);
  dropped.swap(pending_);
  Forget();
  // `dropped` dies after the lock is released: an op may own things whose
  // destructors post again.
}

void TPoster::Drain() {
  std::vector<Op> ops;
  {
    std::lock_guard lock(mutex_);
    woken_ = false;
    if (detached_.load(std::memory_order_relaxed)) return;
    ops.swap(pending_);
  }
  const auto until = std::chrono::steady_clock::now() + DrainSlice;
  for (size_t i = 0; i < ops.size() && !Detached(); ++i) {
    try {
      ops[i]();
      // Whatever waits after a long drain waits behind a new wake-up, so that
      // the window still paints and answers in between.
      if (i + 1 < ops.size() && std::chrono::steady_clock::now() >= until) {
        Requeue(ops, i + 1);
        return;
      }
    } catch (...) {
      // The rest still runs, after the error has been shown: a lost change
      // could leave the window in its scanning look for good.
      Requeue(ops, i + 1);
      throw;
    }
  }
}

void TPoster::Requeue(std::vector<Op>& ops, size_t from) {
  std::lock_guard lock(mutex_);
  if (detached_.load(std::memory_order_relaxed)) return;
  pending_.insert(pending_.begin(), std::make_move_iterator(ops.begin() + static_cast<std::ptrdiff_t>(from)),
                  std::make_move_iterator(ops.end()));
  if (!pending_.empty() && !woken_) woken_ = Wake();
}

}  // namespace platform
