/*
 * Runs a caller's check over numbered chunks on worker threads while the calling thread hands the
 * results to `take` strictly in index order. Ahead is the state they share: workers claim indexes
 * from Next and park results with Done, the caller collects them with Take, and Quit releases
 * waiting workers once the caller stops.
 */
#include "ChecksInOrder.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/BufferLease.h"

namespace {

class Ahead {
 public:
  Ahead(int64_t count, int workers) : count_(count), slots_(static_cast<size_t>(workers) * 2) {}

  // The next chunk for a worker, or -1 when there is none to check.
  int64_t Next() {
    std::unique_lock lock(mutex_);
    // A worker waits while its chunk would run Window() or more ahead of those taken, so slot k %
    // Window never holds two pending results: with 3 workers the window is 6, and chunk 7 is
    // handed out only once taken_ reaches 2, after chunk 1 has left slot 1.
    changed_.wait(lock, [&] { return quit_ || next_ >= count_ || next_ < taken_ + Window(); });
    if (quit_ || next_ >= count_) return -1;
    return next_++;
  }

  void Done(int64_t index, ChunkCheck&& chunk) {
    {
      std::lock_guard lock(mutex_);
      slots_[Slot(index)] = std::move(chunk);
    }
    changed_.notify_all();
  }

  // Chunk `index`, once it is checked; it makes room for one more.
  ChunkCheck Take(int64_t index) {
    std::unique_lock lock(mutex_);
    // Blocks until the worker that claimed this index has stored its result with Done.
    changed_.wait(lock, [&] { return slots_[Slot(index)].has_value(); });
    ChunkCheck chunk = std::move(*slots_[Slot(index)]);
    slots_[Slot(index)].reset();
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    return chunk;
  }

  void Quit() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
  }

 private:
  int64_t Window() const { return static_cast<int64_t>(slots_.size()); }
  size_t Slot(int64_t index) const { return static_cast<size_t>(index % Window()); }

  const int64_t count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<ChunkCheck>> slots_;  // chunk k in slot k % size
  int64_t next_ = 0;   // the next chunk a worker takes up
  int64_t taken_ = 0;  // chunks given to `take`
  bool quit_ = false;
};

}  // namespace

void CheckChunksInOrder(int64_t count, int workers,
                        const std::function<ChunkCheck(int64_t index, uint8_t* buffer)>& check,
                        const std::function<bool(ChunkCheck& chunk)>& take) {
  if (workers <= 1 || count <= 1) {
    const BufferLease buffer(ChunkBufferBytes);
    for (int64_t k = 0; k < count; ++k) {
      ChunkCheck chunk = check(k, buffer.data());
      if (!take(chunk)) return;
    }
    return;
  }
  Ahead ahead(count, workers);
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      const BufferLease buffer(ChunkBufferBytes);
      for (int64_t k; (k = ahead.Next()) >= 0;) ahead.Done(k, check(k, buffer.data()));
    });
  for (int64_t k = 0; k < count; ++k) {
    ChunkCheck chunk = ahead.Take(k);
    if (!take(chunk)) break;
  }
  // Wakes workers blocked in Next so they return -1; the join must follow, since every thread
  // refers to `ahead`, `check` and the buffers' owner by reference.
  ahead.Quit();
  for (std::thread& t : threads) t.join();
}
