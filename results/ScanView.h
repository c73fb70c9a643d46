#pragma once
// Everything a scan changes while it runs: its results, the file label, the
// gauge, the throughput label and the switch between the idle and scanning looks.
// The window hands each change to its UI thread, in order; the command line
// prints. Called from the scan's threads, so implementations must be thread-safe
// and cheap.
#include <cstdint>
#include <string>

#include "ScanResult.h"

class ScanView {
 public:
  virtual ~ScanView() = default;
  virtual void ClearLines() = 0;
  // Every output of a scan comes here, the stop included.
  virtual void AddResult(const ScanResult& result) = 0;
  // The file being scanned; empty clears the label.
  virtual void ShowFileName(const std::string& path) = 0;
  // The current file's percentage; the view clamps it to 0..100.
  virtual void SetProgress(int32_t percent) = 0;
  // For a stream, which has no size to take a percentage of: the bytes of the
  // current file read so far, shown in place of its percentage where the view
  // can show them.
  virtual void ShowBytesRead(int64_t /*bytes*/) {}
  // Scanning: the gauge replaces the alignment row. Idle: the reverse.
  virtual void SetScanningLook(bool scanning) = 0;
  // The throughput reading, such as "2.355 MBytes/s"; empty clears it.
  virtual void SetPerfText(const std::string& text) = 0;
};
