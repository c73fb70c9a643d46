#include "ScanPool.h"

#include <algorithm>
#include <chrono>

#include "engine/FileReader.h"
#include "platform/Cores.h"

namespace {
// Small files are opened and read a batch at a time: on Linux one entry into
// the kernel then serves the opens of a whole batch, one more its reads, and one
// its closes; the first bytes of a file below the room are read with the open.
constexpr size_t MostAhead = 16;
constexpr int64_t AheadRoom = ReadAheadRoom;
}  // namespace

struct ScanPool::Item {
  bool isFile = false;
  bool firstOfFolder = false;  // its folder counts against the window's folders
  ScanResult result;  // for an item that is a line
  std::shared_ptr<platform::Folder> folder;
  platform::FileRef file;
  // Written by the worker that scans the file, read once it is done.
  std::vector<ScanResult> results;
  int64_t outcome = ReachedEnd;
  int64_t bytes = 0;
  int32_t found = 0;
  std::unique_ptr<SplitScan> split;  // when the workers scan it in ranges
  bool done = false;
  bool shown = false;  // its name is on the label
  bool alone = false;  // opened with no other: it goes in ranges
  std::atomic<int32_t> percent{-1};
  int32_t percentShown = -1;
  std::atomic<int64_t> streamBytes{-1};  // of a stream, which has no percentage
  int64_t streamBytesShown = -1;
};

// Keeps a file's lines and its progress until its turn comes: the gauge shows the
// file whose lines come next.
class ScanPool::ItemView final : public ScanView {
 public:
  ItemView(Item& item, std::atomic<size_t>& held) : item_(item), held_(held) {}
  void ClearLines() override {}
  void AddResult(const ScanResult& result) override {
    item_.results.push_back(result);
    held_.fetch_add(1, std::memory_order_relaxed);
  }
  void ShowFileName(const std::string&) override {}
  void SetProgress(int32_t percent) override {
    // The walk looks at it at least every tenth of a second while it waits; a
    // wake-up per percent would cost more than small files take to scan.
    item_.percent.store(percent, std::memory_order_relaxed);
  }
  void ShowBytesRead(int64_t bytes) override { item_.streamBytes.store(bytes, std::memory_order_relaxed); }
  void SetScanningLook(bool) override {}
  void SetPerfText(const std::string&) override {}

 private:
  Item& item_;
  std::atomic<size_t>& held_;
};

// A file the workers scan in ranges: its finds reach its lines through the
// merge, in the order of the file.
struct ScanPool::SplitScan {
  SplitScan(Item& item, std::atomic<size_t>& held, std::shared_ptr<const OpenedFile> file, size_t ahead)
      : lines(item, held), signatures(&lines), split(std::move(file), item.file.path, &signatures, &item.percent, ahead) {}
  ItemView lines;
  TSigFoundInFile signatures;
  FileSplit split;
};

ScanPool::ScanPool(int workers, size_t window, size_t folders, const FileScanShared& shared, ScanView* view,
                   size_t ahead)
    : shared_(shared),
      view_(view),
      workerCount_(std::max(workers, 1)),
      ahead_(std::clamp<size_t>(ahead, 1, MostAhead)),
      batches_(platform::Files().BatchesCalls()),
      window_(std::max<size_t>(window, 1)),
      maxFolders_(std::max<size_t>(folders, 1)) {
  for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Work(); });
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
  return shared_.stopRequested != nullptr && shared_.stopRequested->load(std::memory_order_relaxed);
}

// Files are handed to the window a batch at a time: a small file costs less to
// scan than the lock and the wake-up that a handing-over of its own would cost.
constexpr size_t Batch = 16;
// Lines are bounded as well as files: a window of files with a hundred finds each
// would otherwise hold far more than the lines on their way out.
constexpr size_t HeldResults = 1024;

bool ScanPool::AddFile(std::shared_ptr<platform::Folder> folder, std::string name, std::string path,
                       platform::EntryType type, bool named) {
  if (cut_ || Stopping()) return false;  // cut_ is only ever set on this thread
  // Each folder of a file waiting its turn stays open, so the folders bound
  // counts the files not yet in the window too: the handles must stay within
  // what the pool was sized for. Only this thread changes the window.
  const platform::Folder* last = pendingFolders_ > 0 ? pendingLast_
                                 : items_.empty()    ? nullptr
                                                     : lastFolder_;
  if (folder.get() != last) {
    if (folders_ + pendingFolders_ >= maxFolders_) {
      std::unique_lock lock(mutex_);
      Publish(lock);
      Drain(lock, false);
      if (cut_) return false;
    }
    ++pendingFolders_;
    pendingLast_ = folder.get();
  }
  auto item = std::make_unique<Item>();
  item->isFile = true;
  item->folder = std::move(folder);
  item->file = platform::FileRef{item->folder.get(), std::move(name), std::move(path), type};
  item->file.named = named;
  pending_.push_back(std::move(item));
  if (pending_.size() >= Batch) {
    std::unique_lock lock(mutex_);
    Publish(lock);
    Drain(lock, false);
  }
  return true;
}

void ScanPool::AddResult(ScanResult result) {
  if (cut_) return;
  auto item = std::make_unique<Item>();
  item->result = std::move(result);
  item->done = true;
  pending_.push_back(std::move(item));
  if (pending_.size() >= Batch) {
    std::unique_lock lock(mutex_);
    Publish(lock);
    Drain(lock, false);
  }
}

void ScanPool::Publish(std::unique_lock<std::mutex>&) {
  for (std::unique_ptr<Item>& item : pending_) {
    if (item->isFile) {
      if (item->folder.get() != lastFolder_ || items_.empty()) {
        item->firstOfFolder = true;
        ++folders_;
        lastFolder_ = item->folder.get();
      }
      queued_.push_back(item.get());
    } else {
      ++doneInWindow_;
    }
    items_.push_back(std::move(item));
  }
  pending_.clear();
  pendingFolders_ = 0;
  WakeWorkers(true);
}

ScanOutcome ScanPool::Finish(bool walkStopped) {
  std::unique_lock lock(mutex_);
  Publish(lock);
  Drain(lock, true);
  if (cut_) return {true, inHand_, givenBytes_};
  return {walkStopped, {}, givenBytes_};
}

bool ScanPool::Full() const {
  return items_.size() >= window_ || folders_ >= maxFolders_ ||
         heldResults_.load(std::memory_order_relaxed) >= HeldResults;
}

// Workers are woken for a batch of files, not for each: a small file costs less
// to scan than a thread costs to wake.
void ScanPool::WakeWorkers(bool evenForOne) {
  if (idleWorkers_ == 0 || queued_.empty()) return;
  if (evenForOne || queued_.size() >= Batch) work_.notify_all();
}

void ScanPool::Drain(std::unique_lock<std::mutex>& lock, bool untilEmpty) {
  for (;;) {
    if (HandOver(lock)) continue;  // more may have finished meanwhile
    if (cut_) {
      DropAfterCut(lock, untilEmpty);
      return;
    }
    if (items_.empty() || (!untilEmpty && !Full())) return;
    WaitForHead(lock, untilEmpty);
  }
}

bool ScanPool::TakeReady(std::vector<std::unique_ptr<Item>>& ready) {
  while (!items_.empty() && !cut_ && items_.front()->done) {
    Item& head = *items_.front();
    const bool stopped = head.isFile && head.outcome == Stopped;
    if (stopped) {
      // Not read to its end: what it was found to hold before the stop is said,
      // as when one file at a time is read, but no verdict, and nothing after it.
      cut_ = true;
      inHand_ = head.file.path;
    }
    if (head.firstOfFolder) {
      // The folder stays in the window while files of it follow.
      if (items_.size() > 1 && items_[1]->isFile && items_[1]->folder == head.folder)
        items_[1]->firstOfFolder = true;
      else
        --folders_;
    }
    heldResults_.fetch_sub(head.results.size(), std::memory_order_relaxed);
    givenBytes_ += head.bytes;
    ready.push_back(std::move(items_.front()));
    items_.pop_front();
    --doneInWindow_;
    if (stopped) break;
  }
  return !ready.empty();
}

bool ScanPool::HandOver(std::unique_lock<std::mutex>& lock) {
  // Take the finished items at the head under the lock, and hand them over
  // without it: the workers need the lock far more often than the view does.
  std::vector<std::unique_ptr<Item>> ready;
  TakeReady(ready);
  Item* head = items_.empty() || cut_ ? nullptr : items_.front().get();
  head_.store(head, std::memory_order_release);
  const bool showHead = head != nullptr && head->isFile && !head->shown;
  if (showHead) head->shown = true;
  const int32_t percent = head != nullptr ? head->percent.load(std::memory_order_relaxed) : -1;
  const bool moveGauge = head != nullptr && head->isFile && percent != head->percentShown;
  if (moveGauge) head->percentShown = percent;
  const int64_t streamBytes = head != nullptr ? head->streamBytes.load(std::memory_order_relaxed) : -1;
  const bool showBytes = head != nullptr && head->isFile && streamBytes != head->streamBytesShown;
  if (showBytes) head->streamBytesShown = streamBytes;
  if (ready.empty() && !showHead && !moveGauge && !showBytes) return false;
  lock.unlock();
  for (std::unique_ptr<Item>& item : ready) Emit(*item);
  ready.clear();  // gives back their folder handles before more files are queued
  // The head may only be read under the lock, but its path stays put until
  // this thread takes it out of the window.
  if (showHead) view_->ShowFileName(head->file.path);
  if (moveGauge) view_->SetProgress(percent);
  if (showBytes) view_->ShowBytesRead(streamBytes);
  lock.lock();
  WakeWorkers(true);  // the lines that went may have made room for more files
  return true;
}

void ScanPool::DropAfterCut(std::unique_lock<std::mutex>& lock, bool untilEmpty) {
  folders_ = 0;
  // Files no worker has taken yet are dropped; those in hand end at their next block.
  for (Item* item : queued_) {
    item->outcome = Stopped;
    item->done = true;
    ++doneInWindow_;
  }
  queued_.clear();
  if (!untilEmpty) return;
  walkWaiting_ = true;
  moved_.wait(lock, [&] {
    return std::all_of(items_.begin(), items_.end(), [](const auto& i) { return i->done; });
  });
  walkWaiting_ = false;
  items_.clear();
  doneInWindow_ = 0;
  heldResults_ = 0;
  head_.store(nullptr, std::memory_order_release);
}

void ScanPool::WaitForHead(std::unique_lock<std::mutex>& lock, bool untilEmpty) {
  WakeWorkers(true);  // the files queued so far are all there is for now
  // A bounded wait: a stop must be seen even if no worker has anything to say,
  // and the gauge follows a large file at the head.
  finishing_ = untilEmpty;
  walkWaiting_ = true;
  moved_.wait_for(lock, std::chrono::milliseconds(100));
  walkWaiting_ = false;
}

// A waiting walk is woken once about half of what the window holds can go, so
// that it fills again in one go rather than a file at a time. Half of what it
// holds, not of what it may hold: a window full on its folder bound holds only
// a few files, and would otherwise wait out the timeout every time. At the end
// the walk waits for its head, and after a stop for every file in hand.
bool ScanPool::WalkShouldWake(const Item* finished) const {
  if (!walkWaiting_) return false;
  if (cut_) return true;
  if (finishing_ && head_.load(std::memory_order_relaxed) == finished) return true;
  return items_.front()->done && (doneInWindow_ * 2 >= items_.size() ||
                                  heldResults_.load(std::memory_order_relaxed) >= HeldResults);
}

void ScanPool::Emit(Item& item) {
  if (!item.isFile) {
    view_->AddResult(item.result);
    return;
  }
  if (!item.shown) view_->ShowFileName(item.file.path);
  for (const ScanResult& r : item.results) view_->AddResult(r);
  if (auto verdict = FileVerdict(item.outcome, item.found, item.file.path)) view_->AddResult(*verdict);
}

void ScanPool::Work() {
  std::vector<Item*> batch;
  std::unique_ptr<char[]> room;  // made at the first batch
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleWorkers_;
    // With the window's lines at their bound, only the file whose lines come
    // next may still be started: it is what lets the lines move on. The ranges
    // of a file in hand come before any new file.
    FileSplit::Part part;
    Item* split = nullptr;
    work_.wait(lock, [&] {
      if (closing_) return true;
      split = ClaimRange(part);
      return split != nullptr ||
             (!queued_.empty() && (heldResults_.load(std::memory_order_relaxed) < HeldResults ||
                                   queued_.front() == items_.front().get()));
    });
    --idleWorkers_;
    if (split != nullptr) {
      lock.unlock();
      split->split->split.Scan(part, shared_.settings, shared_.bytesRead, shared_.stopRequested);
      lock.lock();
      EndRange(*split, part);
      continue;
    }
    if (queued_.empty()) return;
    TakeAhead(batch);
    if (batch.size() > 1) {
      // Left unset: only the bytes of the files read into it are ever touched.
      if (!room) room = std::make_unique_for_overwrite<char[]>(MostAhead * static_cast<size_t>(AheadRoom));
      ScanAhead(batch, room.get(), lock);
      continue;
    }
    Item* item = queued_.front();
    queued_.pop_front();
    lock.unlock();
    const bool inRanges = Scan(*item);
    lock.lock();
    if (inRanges) {
      splits_.push_back(item);
      if (idleWorkers_ > 0) work_.notify_all();  // there are ranges for every one
      continue;
    }
    Done(*item);
  }
}

void ScanPool::Done(Item& item) {
  item.done = true;
  ++doneInWindow_;
  if (WalkShouldWake(&item)) moved_.notify_all();
}

ScanPool::Item* ScanPool::ClaimRange(FileSplit::Part& part) {
  while (!splits_.empty() && splits_.front()->split->split.AllOut()) splits_.pop_front();
  for (Item* item : splits_)
    if (item->split->split.Claim(part)) return item;
  return nullptr;
}

void ScanPool::EndRange(Item& item, const FileSplit::Part& part) {
  FileSplit& split = item.split->split;
  split.Merge(part);
  if (!split.Over()) {
    // The merge may have made room for ranges further on.
    if (idleWorkers_ > 0 && !split.AllOut()) work_.notify_all();
    return;
  }
  item.outcome = split.Outcome();
  item.bytes = split.Bytes();
  item.found = item.split->signatures.Count();
  // Its handle goes now, not when its turn comes.
  splits_.erase(std::remove(splits_.begin(), splits_.end(), &item), splits_.end());
  item.split.reset();
  Done(item);
}

bool ScanPool::Scan(Item& item) {
  if (Stopping()) {
    item.outcome = Stopped;
    return false;
  }
  auto opened = std::make_shared<const OpenedFile>(item.file);
  // A stream can only be read front to back, by one worker.
  if (workerCount_ > 1 && opened->IsOpen() && !opened->IsStream() && WorthSplitting(opened->size())) {
    item.split = std::make_unique<SplitScan>(item, heldResults_, std::move(opened),
                                             static_cast<size_t>(workerCount_) * 4);
    return true;
  }
  ScanOpened(item, *opened);
  return false;
}

void ScanPool::ScanOpened(Item& item, const OpenedFile& opened) {
  ItemView lines(item, heldResults_);
  TFileProgress progress(&lines);
  TSigFoundInFile signatures(&lines);
  if (opened.IsOpen()) {
    const RangeEnd end = ScanOpenedFile(opened, item.file.path, shared_.settings, &progress, &signatures,
                                        shared_.bytesRead, shared_.stopRequested);
    item.outcome = end.result;
    item.bytes = end.bytes;
  } else {
    item.outcome = OpenOrReadFailed;
  }
  item.found = signatures.Count();
}

void ScanPool::TakeAhead(std::vector<Item*>& batch) {
  batch.clear();
  // Only what was seen to be a regular file, by the walk or by the look at a
  // named path: anything else keeps the open that looks before it opens, which
  // is also where a named FIFO or device is taken. Past the bound of lines only
  // the head may start.
  auto fits = [&](const Item& item) {
    return ahead_ > 1 && batches_ && item.file.listed == platform::EntryType::Regular && !item.alone;
  };
  // A fair share of what is queued, so that no worker waits while another
  // holds a batch it has not begun.
  const size_t share = std::min(ahead_, (queued_.size() + static_cast<size_t>(workerCount_) - 1) / static_cast<size_t>(workerCount_));
  while (!queued_.empty() && batch.size() < share && fits(*queued_.front()) &&
         (batch.empty() || heldResults_.load(std::memory_order_relaxed) < HeldResults)) {
    batch.push_back(queued_.front());
    queued_.pop_front();
  }
  if (batch.size() == 1) {
    // One file alone is opened as any other.
    queued_.push_front(batch.front());
    batch.clear();
  }
}

void ScanPool::ScanAhead(std::vector<Item*>& batch, char* room, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  const size_t n = batch.size();
  platform::AheadFile files[MostAhead];
  platform::FileHandle handles[MostAhead];
  for (size_t i = 0; i < n; ++i) {
    files[i].file = &batch[i]->file;
    files[i].buffer = room + i * static_cast<size_t>(AheadRoom);
  }
  if (!Stopping()) platform::Files().OpenAhead(files, n, AheadRoom);
  // A file that was not read whole with its open (a larger one, or one whose
  // read failed) goes back to be opened on its own, as it would have been: it
  // may take long, and the files behind it must not wait for it.
  std::vector<Item*> back;
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (files[i].handle >= 0 && files[i].got == platform::NotReadAhead && !Stopping()) {
      back.push_back(batch[i]);
      handles[back.size() - 1] = files[i].handle;
      continue;
    }
    batch[kept] = batch[i];
    files[kept++] = files[i];
  }
  if (!back.empty()) {
    platform::Files().CloseAll(handles, back.size());
    lock.lock();
    for (auto it = back.rbegin(); it != back.rend(); ++it) {
      Item& item = **it;
      item.alone = true;
      if (cut_) {
        item.outcome = Stopped;
        Done(item);
      } else {
        queued_.push_front(&item);
      }
    }
    WakeWorkers(true);
    lock.unlock();
  }
  for (size_t i = 0; i < kept; ++i) {
    Item& item = *batch[i];
    handles[i] = files[i].handle;
    if (Stopping()) {
      item.outcome = Stopped;
    } else {
      ScanOpened(item, OpenedFile(files[i], AheadRoom));
    }
    lock.lock();
    Done(item);
    lock.unlock();
  }
  platform::Files().CloseAll(handles, kept);
  lock.lock();
}

int DefaultScanJobs() { return std::clamp(platform::UsableCores(), 1, 8); }

PoolSize PoolSizeWithin(int jobs, long freeHandles) {
  // Half the handles at most for the workers' files, the rest for folders: a
  // window of a few folders per worker keeps them busy in a tree of small ones.
  const long workers = std::min<long>(jobs, freeHandles / 2);
  if (workers < 2) return {1, 0, 1};
  const long folders = std::min(std::max(workers + 4, 64L), freeHandles - workers);
  // What is left holds the files each worker opens at once, beside its one.
  const long ahead = std::clamp<long>(1 + (freeHandles - workers - folders) / workers, 1, MostAhead);
  return {static_cast<int>(workers), static_cast<size_t>(folders), static_cast<size_t>(ahead)};
}
