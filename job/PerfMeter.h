#pragma once
// The throughput reading shown while a scan runs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/TThread.h"
#include "results/ScanView.h"

// The label text for `bytes` read in `elapsedMs`, or nothing when the interval is
// too long (2000 ms or more, a pause) or empty to give a fair figure.
std::optional<std::string> ThroughputText(int64_t bytes, uint32_t elapsedMs);

// Turns samples of a byte counter and a millisecond tick count into readings.
// The tick count wraps after 49.7 days; an interval across the wrap is still
// the true one.
class ThroughputSampler {
 public:
  // The reading since the last sample; nothing for the first sample after a
  // `restart`, which belongs to another scan or a pause.
  std::optional<std::string> Sample(int64_t total, uint32_t tick, bool restart);

 private:
  int64_t lastTotal_ = 0;
  uint32_t lastTick_ = 0;
  bool primed_ = false;
};

class TPerfMeasuring : public platform::TThread {
 public:
  // Created paused; frees itself when terminated.
  explicit TPerfMeasuring(std::shared_ptr<ScanView> view);

  // Follows the byte counter of a scan that starts now, and resumes.
  void Measure(std::shared_ptr<const std::atomic<int64_t>> bytesRead);

 protected:
  void Execute() override;

 private:
  std::shared_ptr<ScanView> view_;
  std::mutex mutex_;
  std::shared_ptr<const std::atomic<int64_t>> counter_;  // guarded by mutex_
  ThroughputSampler sampler_;
};

// The one meter of the window, or none.
extern TPerfMeasuring* PerfMeasuring;
