#include "PerfMeter.h"

#include <cmath>
#include <cstdio>

#include "engine/FileScanner.h"
#include "platform/Clock.h"

TPerfMeasuring* PerfMeasuring = nullptr;

std::optional<std::string> ThroughputText(int64_t bytes, uint32_t elapsedMs) {
  // A long interval spans a pause; a negative count spans a new scan's reset.
  if (elapsedMs >= 2000 || elapsedMs == 0 || bytes < 0) return std::nullopt;
  const double rate = static_cast<double>(bytes) * 1000.0 / elapsedMs;
  const double shown = std::ceil(rate * 0x1p-20 * 1000.0) * 0.001;
  char text[64];
  std::snprintf(text, sizeof text, "%.15g MBytes/s", shown);
  return std::string(text);
}

TPerfMeasuring::TPerfMeasuring(std::shared_ptr<ScanView> view)
    : TThread(true), view_(std::move(view)) {
  FreeOnTerminate = true;
  Start();
}

void TPerfMeasuring::Execute() {
  const auto control = Control();
  uint64_t resumesSeen = control->ResumeCount();
  while (CheckPoint()) {
    const uint32_t elapsed = platform::TickCount() - lastTick_;  // unsigned: safe across the wrap
    // After a resume the old sample belongs to the previous scan: only refresh it.
    const uint64_t resumes = control->ResumeCount();
    if (resumes == resumesSeen) {
      if (auto text = ThroughputText(TotalBytesRead.load() - lastTotal_, elapsed))
        view_->SetPerfText(*text);
    }
    resumesSeen = resumes;
    lastTotal_ = TotalBytesRead.load();
    lastTick_ = platform::TickCount();
    if (!SleepFor(std::chrono::milliseconds(500))) break;
  }
}
