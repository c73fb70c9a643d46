#pragma once
// Everything a scan changes while it runs: the result lines, the file label, the
// gauge, the throughput label and the switch between the idle and scanning looks.
// The window hands each change to its UI thread, in order; the command-line
// scanner prints. Called from the scan's threads, so implementations must be
// thread-safe and cheap.
#include <cstdint>
#include <string>

// One result of a scan: the line a person reads, and what it says in fields of
// its own for views that programs read.
struct ScanResult {
  enum class Kind { Signature, TooMany, Ok, UnreadableFile, UnreadableFolder };
  Kind kind = Kind::Ok;
  std::string path;     // the file's or folder's full path, as bytes
  int64_t offset = -1;  // a signature's file offset
  int32_t mode = 0;     // a signature's mode: 1 or 2
  std::string line;     // the result line
  // For a find in a disc image: the sector counted from the image's first, the
  // run's first byte in it, and the area of the sector it starts in.
  int64_t lba = -1;
  int32_t sectorByte = -1;
  std::string area;
};

class ScanView {
 public:
  virtual ~ScanView() = default;
  virtual void ClearLines() = 0;
  // A result line as bytes: file names are kept exactly, whatever their encoding.
  virtual void AddLine(const std::string& line) = 0;
  // Every result comes here; a view that only shows lines takes the line.
  virtual void AddResult(const ScanResult& result) { AddLine(result.line); }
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
