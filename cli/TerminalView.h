#pragma once
// Prints a scan: result lines to stdout as bytes, and, when stderr is a terminal,
// one status line there with the file, its percentage and the reading speed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "job/ScanView.h"

class TerminalView : public ScanView {
 public:
  // A failed write to `out` sets `stopOnWriteError`, so that a scan whose lines
  // can no longer go anywhere ends at once.
  TerminalView(std::FILE* out, std::FILE* status, bool quiet,
               std::atomic<bool>* stopOnWriteError = nullptr);

  void ClearLines() override {}
  void AddLine(const std::string& line) override;
  // Said on standard error: standard output holds only the result lines.
  void AddStoppedLine(const std::string& line) override;
  void ShowFileName(const std::string& path) override;
  void SetProgress(int32_t percent) override;
  void SetScanningLook(bool) override {}
  void SetPerfText(const std::string& text) override;

  // Flushes the lines and clears the status line.
  void Finish();
  bool FoundSignatures() const { return found_; }
  bool HadFailures() const { return failed_; }
  bool WriteFailed() const { return writeFailed_.load(); }
  bool SaidStopped() const { return saidStopped_; }

 private:
  void DrawStatus(bool force);  // with mutex_ held
  void ClearStatus();           // with mutex_ held
  void CheckWritten();          // with mutex_ held

  std::FILE* out_;
  std::FILE* status_;  // nullptr: no status line
  bool quiet_;
  bool flushPerFile_;
  std::atomic<bool>* stopOnWriteError_;
  bool found_ = false;
  bool failed_ = false;
  bool saidStopped_ = false;
  std::atomic<bool> writeFailed_{false};

  std::mutex mutex_;
  std::string file_;
  std::string perf_;
  int32_t percent_ = 0;
  bool statusShown_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};
