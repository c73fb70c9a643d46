#pragma once
// The throughput reading shown while a scan runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ScanView.h"
#include "platform/TThread.h"

// The label text for `bytes` read in `elapsedMs`, or nothing when the interval is
// too long (2000 ms or more, a pause) or empty to give a fair figure.
std::optional<std::string> ThroughputText(int64_t bytes, uint32_t elapsedMs);

class TPerfMeasuring : public platform::TThread {
 public:
  // Created paused; frees itself when terminated.
  explicit TPerfMeasuring(std::shared_ptr<ScanView> view);

 protected:
  void Execute() override;

 private:
  std::shared_ptr<ScanView> view_;
  int64_t lastTotal_ = 0;
  uint32_t lastTick_ = 0;
};

// The one meter of the window, or none.
extern TPerfMeasuring* PerfMeasuring;
