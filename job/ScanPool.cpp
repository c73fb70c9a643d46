#include "ScanPool.h"

#include <algorithm>
#include <chrono>

#include "platform/Cores.h"

struct ScanPool::Item {
  bool isFile = false;
  ScanResult result;  // for an item that is a line
  std::shared_ptr<platform::Folder> folder;
  platform::FileRef file;
  // Written by the worker that scans the file, read once it is done.
  std::vector<ScanResult> results;
  int64_t outcome = ReachedEnd;
  int32_t found = 0;
  bool done = false;
  bool shown = false;  // its name is on the label
  std::atomic<int32_t> percent{-1};
  int32_t percentShown = -1;
};

// Keeps a file's lines until its turn comes; its progress goes to the label's
// gauge only while it is the file whose lines come next.
class ScanPool::ItemView final : public ScanView {
 public:
  ItemView(ScanPool& pool, Item& item) : pool_(pool), item_(item) {}
  void ClearLines() override {}
  void AddLine(const std::string& line) override {
    item_.results.push_back({ScanResult::Kind::Ok, item_.file.path, -1, 0, line});
  }
  void AddResult(const ScanResult& result) override { item_.results.push_back(result); }
  void ShowFileName(const std::string&) override {}
  void SetProgress(int32_t percent) override {
    item_.percent.store(percent, std::memory_order_relaxed);
    if (pool_.head_.load(std::memory_order_acquire) == &item_) {
      std::lock_guard lock(pool_.mutex_);  // so that the wake-up cannot be missed
      pool_.moved_.notify_all();
    }
  }
  void SetScanningLook(bool) override {}
  void SetPerfText(const std::string&) override {}

 private:
  ScanPool& pool_;
  Item& item_;
};

ScanPool::ScanPool(int workers, size_t window, ModeMask modeMask, ScanView* view,
                   const std::atomic<bool>* stopRequested)
    : modeMask_(modeMask), view_(view), stopRequested_(stopRequested), window_(std::max<size_t>(window, 1)) {
  for (int i = 0; i < std::max(workers, 1); ++i) workers_.emplace_back([this] { Work(); });
}

ScanPool::~ScanPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool ScanPool::Stopping() const {
  return stopRequested_ != nullptr && stopRequested_->load(std::memory_order_relaxed);
}

bool ScanPool::AddFile(std::shared_ptr<platform::Folder> folder, std::string name, std::string path,
                       platform::EntryType type) {
  std::unique_lock lock(mutex_);
  Drain(lock, false);
  if (cut_ || Stopping()) return false;
  auto item = std::make_unique<Item>();
  item->isFile = true;
  item->folder = std::move(folder);
  item->file = platform::FileRef{item->folder.get(), std::move(name), std::move(path), type};
  queued_.push_back(item.get());
  items_.push_back(std::move(item));
  if (items_.size() == 1) head_.store(items_.front().get(), std::memory_order_release);
  lock.unlock();
  work_.notify_one();
  return true;
}

void ScanPool::AddResult(ScanResult result) {
  std::unique_lock lock(mutex_);
  Drain(lock, false);
  if (cut_) return;
  auto item = std::make_unique<Item>();
  item->result = std::move(result);
  item->done = true;
  items_.push_back(std::move(item));
  if (items_.size() == 1) head_.store(items_.front().get(), std::memory_order_release);
}

ScanOutcome ScanPool::Finish(bool walkStopped) {
  std::unique_lock lock(mutex_);
  Drain(lock, true);
  if (cut_) return {true, inHand_};
  return {walkStopped, {}};
}

void ScanPool::Drain(std::unique_lock<std::mutex>& lock, bool untilEmpty) {
  for (;;) {
    while (!items_.empty() && !cut_) {
      Item& head = *items_.front();
      if (head.isFile && !head.shown) {
        head.shown = true;
        lock.unlock();
        view_->ShowFileName(head.file.path);
        lock.lock();
      }
      const int32_t percent = head.percent.load(std::memory_order_relaxed);
      if (head.isFile && percent != head.percentShown) {
        head.percentShown = percent;
        lock.unlock();
        view_->SetProgress(percent);
        lock.lock();
      }
      if (!head.done) break;
      if (head.isFile && head.outcome == Stopped) {
        // Not read to its end: it and everything after it get no line.
        cut_ = true;
        inHand_ = head.file.path;
        break;
      }
      std::unique_ptr<Item> item = std::move(items_.front());
      items_.pop_front();
      head_.store(items_.empty() ? nullptr : items_.front().get(), std::memory_order_release);
      lock.unlock();
      Emit(*item);
      item.reset();  // gives back its folder handle before the next file is queued
      lock.lock();
    }
    if (cut_) {
      // Files no worker has taken yet are dropped; those in hand end at their next block.
      for (Item* item : queued_) {
        item->outcome = Stopped;
        item->done = true;
      }
      queued_.clear();
      if (!untilEmpty) return;
      moved_.wait(lock, [&] {
        return std::all_of(items_.begin(), items_.end(), [](const auto& i) { return i->done; });
      });
      items_.clear();
      head_.store(nullptr, std::memory_order_release);
      return;
    }
    const bool room = items_.size() < window_;
    if (items_.empty() || (!untilEmpty && room)) return;
    // A bounded wait: a stop must be seen even if no worker has anything to say.
    moved_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void ScanPool::Emit(Item& item) {
  if (!item.isFile) {
    view_->AddResult(item.result);
    return;
  }
  for (const ScanResult& r : item.results) view_->AddResult(r);
  if (item.outcome == OpenOrReadFailed) {
    view_->AddResult(UnreadableFileResult(item.file.path));
  } else if (item.outcome == ReachedEnd && item.found == 0) {
    view_->AddResult(OkResult(item.file.path));
  }
}

void ScanPool::Work() {
  for (;;) {
    Item* item = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return closing_ || !queued_.empty(); });
      if (queued_.empty()) return;
      item = queued_.front();
      queued_.pop_front();
    }
    Scan(*item);
    {
      std::lock_guard lock(mutex_);
      item->done = true;
    }
    moved_.notify_all();
  }
}

void ScanPool::Scan(Item& item) {
  if (Stopping()) {
    item.outcome = Stopped;
    return;
  }
  ItemView lines(*this, item);
  TFileProgress progress(&lines);
  TSigFoundInFile signatures(&lines);
  item.outcome = ScanFile(item.file, modeMask_, &progress, &signatures, stopRequested_);
  item.found = signatures.Count();
}

int DefaultScanJobs() { return std::clamp(platform::UsableCores(), 1, 8); }
