#pragma once
// Everything a scan changes while it runs: the result lines, the file label, the
// gauge, the throughput label and the switch between the idle and scanning looks.
// The window hands each change to its UI thread, in order; the command-line
// scanner prints. Called from the scan's threads, so implementations must be
// thread-safe and cheap.
#include <cstdint>
#include <string>

class ScanView {
 public:
  virtual ~ScanView() = default;
  virtual void ClearLines() = 0;
  // A result line as bytes: file names are kept exactly, whatever their encoding.
  virtual void AddLine(const std::string& line) = 0;
  // The line that says the scan was stopped before its end. The window lists it;
  // the command line says it on standard error.
  virtual void AddStoppedLine(const std::string& line) { AddLine(line); }
  // The file being scanned; empty clears the label.
  virtual void ShowFileName(const std::string& path) = 0;
  // The current file's percentage; the view clamps it to 0..100.
  virtual void SetProgress(int32_t percent) = 0;
  // Scanning: the gauge replaces the alignment row. Idle: the reverse.
  virtual void SetScanningLook(bool scanning) = 0;
  // The throughput reading, such as "2.355 MBytes/s"; empty clears it.
  virtual void SetPerfText(const std::string& text) = 0;
};
