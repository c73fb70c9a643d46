/*
 * Turns a shared byte counter into throughput text. A self-freeing thread samples the counter
 * every 500 ms and pushes each reading to the scan view. Measure swaps in a new scan's counter
 * under the mutex and resumes the thread. Execute reads whichever counter is current, and a change
 * in the resume count restarts the sampler so that no reading spans two scans.
 */
#include "PerfMeter.h"

#include <cmath>
#include <cstdio>

#include "platform/Clock.h"

TPerfMeasuring* PerfMeasuring = nullptr;

std::optional<std::string> ThroughputText(int64_t bytes, uint32_t elapsedMs) {
  // A long interval spans a pause; a negative count spans a new scan's reset.
  if (elapsedMs >= 2000 || elapsedMs == 0 || bytes < 0) return std::nullopt;
  const double rate = static_cast<double>(bytes) * 1000.0 / elapsedMs;
  // Rounds up to thousandths of a mebibyte per second: 1,048,576 bytes in 500 ms is 2,097,152 B/s,
  // shown as "2 MBytes/s".
  const double shown = std::ceil(rate * 0x1p-20 * 1000.0) * 0.001;
  char text[64];
  std::snprintf(text, sizeof text, "%.15g MBytes/s", shown);
  return std::string(text);
}

std::optional<std::string> ThroughputSampler::Sample(int64_t total, uint32_t tick, bool restart) {
  std::optional<std::string> text;
  if (primed_ && !restart) text = ThroughputText(total - lastTotal_, tick - lastTick_);  // unsigned: safe across the wrap
  lastTotal_ = total;
  lastTick_ = tick;
  primed_ = true;
  return text;
}

TPerfMeasuring::TPerfMeasuring(std::shared_ptr<ScanView> view) : TThread(true), view_(std::move(view)) {
  FreeOnTerminate = true;
  Start();
}

void TPerfMeasuring::Measure(std::shared_ptr<const std::atomic<int64_t>> bytesRead) {
  {
    std::lock_guard lock(mutex_);
    counter_ = std::move(bytesRead);
  }
  Resume();
}

void TPerfMeasuring::Execute() {
  const auto control = Control();
  uint64_t resumesSeen = control->ResumeCount();
  while (CheckPoint()) {
    // After a resume the old sample belongs to the previous scan: only refresh it.
    const uint64_t resumes = control->ResumeCount();
    std::shared_ptr<const std::atomic<int64_t>> counter;
    {
      std::lock_guard lock(mutex_);
      counter = counter_;
    }
    // Before any counter is set, the total reads 0.
    const int64_t total = counter != nullptr ? counter->load(std::memory_order_relaxed) : 0;
    if (auto text = sampler_.Sample(total, platform::TickCount(), resumes != resumesSeen)) view_->SetPerfText(*text);
    resumesSeen = resumes;
    if (!SleepFor(std::chrono::milliseconds(500))) break;
  }
}
