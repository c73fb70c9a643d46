#include "TThread.h"

namespace platform {

void ThreadControl::Terminate() {
  {
    std::lock_guard lock(mutex_);
    terminated_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}

void ThreadControl::Pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void ThreadControl::Resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
    resumes_.fetch_add(1, std::memory_order_acq_rel);
  }
  changed_.notify_all();
}

bool ThreadControl::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool ThreadControl::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return finished_; });
}

bool ThreadControl::CheckPoint() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !paused_ || Terminated(); });
  return !Terminated();
}

bool ThreadControl::SleepFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, duration, [this] { return Terminated(); });
  return !Terminated();
}

void ThreadControl::MarkFinished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

TThread::TThread(bool createPaused) : control_(std::make_shared<ThreadControl>()) {
  control_->paused_ = createPaused;
}

TThread::~TThread() {
  if (thread_.joinable()) {
    control_->Terminate();
    thread_.join();
  }
}

void TThread::Start() {
  // A self-freeing thread can be over, and its object deleted, before the new
  // thread's handle is even back here: decide first, and touch nothing of the
  // object once the thread runs.
  const bool freeOnTerminate = FreeOnTerminate;
  std::thread thread(&TThread::Run, this, control_);
  if (freeOnTerminate)
    thread.detach();
  else
    thread_ = std::move(thread);
}

void TThread::Run(TThread* self, std::shared_ptr<ThreadControl> control) {
  if (control->CheckPoint()) {
    try {
      self->Execute();
    } catch (...) {
      // A body reports through its own output; an escaped error ends it quietly.
    }
  }
  if (self->FreeOnTerminate) delete self;
  control->MarkFinished();
}

}  // namespace platform
