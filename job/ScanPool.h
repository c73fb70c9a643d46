#pragma once
// Scans files on several threads while their lines come out in the order the
// walk listed them. The walk's thread queues files and lines in order and writes
// every line; the workers only read and match files.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileSplit.h"
#include "engine/FileReader.h"
#include "ScanFolder.h"
#include "platform/Folder.h"

// The bytes a worker may read of each small file of a batch as it opens it: a
// file of fewer is read whole.
inline constexpr int64_t ReadAheadRoom = 64 << 10;

class ScanPool {
 public:
  // `window`: how many files and lines may wait for their turn at once, from at
  // most `folders` folders. They bound the memory for lines (a file gives at most
  // 101) and the folder handles held.
  // `ahead`: how many small files a worker may open at once, to open and read
  // them with fewer calls of the system.
  ScanPool(int workers, size_t window, size_t folders, const FileScanShared& shared, ScanView* view,
           size_t ahead = 1);
  ~ScanPool();
  ScanPool(const ScanPool&) = delete;
  ScanPool& operator=(const ScanPool&) = delete;

  // Queues the file `name` of `folder` (or named by `name` alone) after everything queued before it. Waits
  // while the window is full, handing finished files' lines to the view
  // meanwhile. False once the scan is being stopped.
  // `named`: the user named this file, which may then be a pipe or FIFO.
  bool AddFile(std::shared_ptr<platform::Folder> folder, std::string name, std::string path,
               platform::EntryType type, bool named = false);
  // A result that needs no scan, at this place in the order.
  void AddResult(ScanResult result);
  // Waits for everything queued and hands over the rest of the lines. After a
  // stop, the lines end before the first file that was not read to its end.
  // More may be queued afterwards, unless the scan was stopped.
  ScanOutcome Finish(bool walkStopped);

 private:
  struct Item;
  class ItemView;
  struct SplitScan;

  bool Stopping() const;
  void Work();
  // Scans a file whole, or makes it one that the workers scan in ranges: true then.
  bool Scan(Item& item);
  void ScanOpened(Item& item, const OpenedFile& opened);
  // Takes the files at the front of the queue that may be opened together.
  // With the lock held.
  void TakeAhead(std::vector<Item*>& batch);
  // Opens the batch at once and scans the files read with their open; the
  // others go back to the queue. Called and returns with the lock held.
  void ScanAhead(std::vector<Item*>& batch, char* room, std::unique_lock<std::mutex>& lock);
  // A range of a file scanned in ranges, or none; the file is returned.
  Item* ClaimRange(FileSplit::Part& part);
  void EndRange(Item& item, const FileSplit::Part& part);
  void Done(Item& item);
  // Hands over the finished items at the head and waits while the window is
  // full, or with `untilEmpty` until it is empty. Called with the lock held.
  void Drain(std::unique_lock<std::mutex>& lock, bool untilEmpty);
  // Moves the finished items at the head into `ready`, up to a file that was
  // stopped in, which cuts the lines there.
  bool TakeReady(std::vector<std::unique_ptr<Item>>& ready);
  // Takes the ready items and hands them and the head's progress to the view,
  // with the lock released meanwhile. False when there was nothing to hand over.
  bool HandOver(std::unique_lock<std::mutex>& lock);
  // After a cut: no file is started any more; with `untilEmpty`, waits for the
  // files in hand and empties the window.
  void DropAfterCut(std::unique_lock<std::mutex>& lock, bool untilEmpty);
  void WaitForHead(std::unique_lock<std::mutex>& lock, bool untilEmpty);
  // Whether a worker that has just finished `finished` should wake the walk.
  // With the lock held.
  bool WalkShouldWake(const Item* finished) const;
  bool Full() const;
  // Moves what the walk has queued into the window, in one go under the lock.
  void Publish(std::unique_lock<std::mutex>& lock);
  void WakeWorkers(bool evenForOne);
  void Emit(Item& item);  // with the lock released

  FileScanShared shared_;
  ScanView* view_;
  int workerCount_;
  size_t ahead_;
  bool batches_;  // the file layer's OpenAhead serves many files with one call
  size_t window_;
  size_t maxFolders_;
  size_t folders_ = 0;  // folders of the items in the window, a run of items counted once
  const platform::Folder* lastFolder_ = nullptr;
  size_t pendingFolders_ = 0;  // the same for the walk's own items
  const platform::Folder* pendingLast_ = nullptr;

  std::mutex mutex_;
  std::condition_variable work_;  // workers wait here for files
  std::condition_variable moved_;  // the walk's thread waits here for the head
  std::vector<std::unique_ptr<Item>> pending_;  // the walk's own, not yet in the window
  std::deque<std::unique_ptr<Item>> items_;  // in the order of the lines
  std::deque<Item*> queued_;                 // files no worker has taken yet
  std::deque<Item*> splits_;                 // files scanned in ranges, with ranges still to hand out
  std::atomic<Item*> head_{nullptr};         // the item whose lines come next
  // Wake-ups cost more than scanning a small file, so each side is woken only
  // when it waits: the walk for its head, a worker for a file.
  std::atomic<bool> walkWaiting_{false};
  size_t doneInWindow_ = 0;  // items in the window that are ready to go
  std::atomic<size_t> heldResults_{0};  // lines the window's files have found so far
  int idleWorkers_ = 0;
  bool finishing_ = false;  // the walk waits for everything, not for room
  bool closing_ = false;
  bool cut_ = false;  // a file was stopped in: nothing after it is handed over
  std::string inHand_;
  int64_t givenBytes_ = 0;  // checked in the files handed over, and in the one stopped in
  std::vector<std::thread> workers_;
};

// The workers a scan uses unless told otherwise: the cores this process may run
// on, at most 8.
int DefaultScanJobs();

// What a pool holds open beside the walk's own handles: a file per worker, and
// the folders of the files waiting their turn.
struct PoolSize {
  int workers = 1;  // 1: no pool, the walk scans each file itself
  size_t folders = 0;
  size_t ahead = 1;  // files a worker holds at once
};
// `jobs` workers, fewer when `freeHandles` cannot hold them and their folders.
PoolSize PoolSizeWithin(int jobs, long freeHandles);
