/*
 * Records every ScanView call as an event string, in call order, under one mutex. AddResult also
 * keeps the result's readable line and the ScanResult itself. The getters return copies taken
 * under the lock, so a test may read them while scan threads still call in. ClearLines empties the
 * lines and results but leaves the event list whole.
 */
#pragma once
// A ScanView that records every change, safe to call from the scan's threads.
#include <mutex>
#include <string>
#include <vector>

#include "results/ResultLines.h"
#include "results/ScanView.h"
#include "ExpectedLines.h"

namespace testing_support {

class RecordingView : public ScanView {
 public:
  void ClearLines() override {
    Record("clear", [&] {
      lines_.clear();
      results_.clear();
    });
  }
  // Each result as the line a person reads, and as it came.
  void AddResult(const ScanResult& result) override {
    Record("line", [&] {
      lines_.push_back(ResultLine(result));
      results_.push_back(result);
    });
  }
  void ShowFileName(const std::string& path) override { Record("file:" + path, [] {}); }
  void SetProgress(int32_t percent) override {
    Record("progress:" + std::to_string(percent), [] {});
  }
  void SetScanningLook(bool scanning) override {
    Record(scanning ? "look:scanning" : "look:idle", [] {});
  }
  void SetPerfText(const std::string& text) override { Record("perf:" + text, [] {}); }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<ScanResult> Results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // The event is appended and the change applied under the same lock, so the event list and the
  // lines keep one order across threads.
  template <class F>
  void Record(const std::string& event, F change) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    change();
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<ScanResult> results_;
  std::vector<std::string> events_;
};

}  // namespace testing_support
