#pragma once
// A thread with a body of its own, in the shape the program's jobs expect: it can
// start paused, pause and resume only at safe points the body chooses, be asked to
// terminate, and free itself when its body returns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// The part of a thread that others may hold on to: it stays valid after a thread
// that frees itself is gone, so stopping and waiting for it are always safe.
class ThreadControl {
 public:
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // A flag that turns true on Terminate; cheap to poll in inner loops.
  const std::atomic<bool>& TerminateFlag() const { return terminated_; }
  void Pause();
  void Resume();
  // Counts resumes, so that a body can tell it was resumed even when it never
  // reached its safe point while paused.
  uint64_t ResumeCount() const { return resumes_.load(std::memory_order_acquire); }
  // True once the body has returned (and a self-freeing thread has been freed).
  bool Finished() const;
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  friend class TThread;
  bool CheckPoint();
  bool SleepFor(std::chrono::milliseconds duration);
  void MarkFinished();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool finished_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<uint64_t> resumes_{0};
};

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // A thread that does not free itself must have finished before it is destroyed:
  // the destructor asks it to terminate and joins it.
  virtual ~TThread();

  void Pause() { control_->Pause(); }
  void Resume() { control_->Resume(); }
  void Terminate() { control_->Terminate(); }
  bool Terminated() const { return control_->Terminated(); }
  std::shared_ptr<ThreadControl> Control() const { return control_; }

 protected:
  explicit TThread(bool createPaused);
  // Starts the body. Call it as the last step of the most derived constructor, so
  // that the body never sees a half-built object.
  void Start();
  virtual void Execute() = 0;
  // A safe point: waits while paused, without using CPU. False once termination
  // has been asked for.
  bool CheckPoint() { return control_->CheckPoint(); }
  // Sleeps, waking early on Terminate. False once termination has been asked for.
  bool SleepFor(std::chrono::milliseconds duration) { return control_->SleepFor(duration); }

  // Set before Start: the object deletes itself when Execute returns.
  bool FreeOnTerminate = false;

 private:
  static void Run(TThread* self, std::shared_ptr<ThreadControl> control);

  std::shared_ptr<ThreadControl> control_;
  std::thread thread_;
};

}  // namespace platform
