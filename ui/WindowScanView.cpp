/*
 * Carries a scan's changes from its threads to the window by posting operations to the UI thread.
 * mutex_ orders the posts of concurrent callers. Result lines collect in an open Batch, whose
 * operation has already been posted, until another kind of change closes it. The file name and
 * progress share one Latest record, with at most one operation waiting for them.
 */
#include "WindowScanView.h"

#include "MainWindow.h"
#include "results/ResultLines.h"

TWindowScanView::TWindowScanView(std::shared_ptr<platform::TPoster> poster, TMainWindow* window)
    : poster_(std::move(poster)), window_(window) {}

void TWindowScanView::Post(platform::TPoster::Op op) {
  std::lock_guard lock(mutex_);
  // After line A, SetScanningLook, then line B: A's batch is posted first, then the look change,
  // then a new batch holding B.
  open_.reset();
  poster_->Post(std::move(op));
}

void TWindowScanView::ClearLines() {
  Post([w = window_] { w->ClearLines(); });
}

void TWindowScanView::AddResult(const ScanResult& result) {
  // The line is formatted before locking, so other callers are not kept waiting.
  const std::string line = ResultLine(result);
  std::lock_guard lock(mutex_);
  for (;;) {
    if (!open_) {
      open_ = std::make_shared<Batch>();
      // The operation is posted before any line is added, and it holds the batch itself, so it can
      // still find it after open_ moves on.
      poster_->Post([batch = open_, w = window_] {
        TLineList taken;
        {
          std::lock_guard batchLock(batch->mutex);
          batch->taken = true;
          taken = std::move(batch->lines);
        }
        w->AddLines(std::move(taken));
      });
    }
    const std::shared_ptr<Batch> batch = open_;
    {
      std::lock_guard batchLock(batch->mutex);
      // Once the UI thread has taken the batch, a line added to it would never be shown, so the
      // loop starts a new batch.
      if (!batch->taken) {
        batch->lines.Add(line);
        return;
      }
    }
    // The UI thread has already taken this batch: start the next one.
    open_.reset();
  }
}

template <class Set>
void TWindowScanView::PostLatest(Set set) {
  std::lock_guard lock(mutex_);
  {
    std::lock_guard latestLock(latest_->mutex);
    set(*latest_);
    // An operation is already waiting and will read the value just stored, so no second one is
    // posted.
    if (latest_->queued) return;
    latest_->queued = true;
  }
  open_.reset();
  poster_->Post([latest = latest_, w = window_] {
    std::optional<std::string> fileName;
    std::optional<int32_t> progress;
    {
      std::lock_guard latestLock(latest->mutex);
      // queued is cleared under the same lock that takes the values, so a set that comes later
      // posts a new operation and is not lost.
      latest->queued = false;
      // Swapping leaves the record empty. Three file names set before the UI runs are shown once,
      // as the last one.
      fileName.swap(latest->fileName);
      progress.swap(latest->progress);
    }
    if (fileName) w->ShowFileName(*fileName);
    if (progress) w->SetProgress(*progress);
  });
}

void TWindowScanView::ShowFileName(const std::string& path) {
  // The path is copied while the lock is held, so the reference need only live for this call.
  PostLatest([&path](Latest& latest) { latest.fileName = path; });
}

void TWindowScanView::SetProgress(int32_t percent) {
  PostLatest([percent](Latest& latest) { latest.progress = percent; });
}

void TWindowScanView::SetScanningLook(bool scanning) {
  Post([w = window_, scanning] { w->SetScanningLook(scanning); });
}

void TWindowScanView::SetPerfText(const std::string& text) {
  Post([w = window_, text] { w->SetPerfText(text); });
}
