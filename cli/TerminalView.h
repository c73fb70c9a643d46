#pragma once
// Prints a scan: result lines to stdout as bytes, and, when stderr is a terminal,
// one status line there with the file, its percentage and the reading speed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "ShellQuote.h"
#include "results/ScanView.h"
#include "platform/Console.h"

// What a whole run found, for its summary and its exit status.
struct ScanCounts {
  int64_t files = 0;        // files with an OK, signature or too-many result
  int64_t signatures = 0;   // finds: signatures and raw sectors without their sync field (at most 100 a file)
  int64_t unreadable = 0;   // unreadable files, folders and images, and sheets that cannot be read
  int64_t missing = 0;      // PATHs that named nothing
  int64_t notChecked = 0;   // audio tracks
};

class TerminalView : public ScanView {
 public:
  // A failed write to `out` sets `stopOnWriteError`, so that a scan whose lines
  // can no longer go anywhere ends at once. The same flag set by a stop request
  // bounds the wait for a reader that does not read: lines it has not taken
  // half a second later are left out, whole, and nothing more is written to
  // `out`. `terminator` ends each result line: '\0' keeps names that hold
  // newlines apart.
  TerminalView(std::FILE* out, std::FILE* status, bool quiet,
               std::atomic<bool>* stopOnWriteError = nullptr,
               std::string terminator = platform::LineEnd());
  ~TerminalView() override;

  void ClearLines() override {}
  // The stop and a PATH that names nothing are said on standard error, the stop
  // in the window's words and the PATH as cp or grep would say it: standard
  // output holds only the result lines.
  void AddResult(const ScanResult& result) override;
  // The run's totals, after its last result. Lines for people have none: the
  // exit status says the outcome.
  virtual void AddSummary(int64_t /*bytesRead*/, int64_t /*elapsedMs*/) {}
  void ShowFileName(const std::string& path) override;
  void SetProgress(int32_t percent) override;
  void ShowBytesRead(int64_t bytes) override;
  void SetScanningLook(bool) override {}
  void SetPerfText(const std::string& text) override;

  // Flushes the lines and clears the status line.
  void Finish();
  // The run's counts so far.
  ScanCounts Counts();
  bool WriteFailed() const { return writeFailed_.load(); }
  // The errno of the write that failed.
  int WriteErrno() const { return writeErrno_; }
  // True once a stop gave up on lines that the reader did not take.
  bool OutputGivenUp() const { return givenUp_.load(); }
  bool SaidStopped();

 protected:
  // How a result is written; the line itself here.
  virtual std::string Render(const ScanResult& result) const;
  // Whether a result is a message on standard error rather than a record.
  virtual bool IsMessage(const ScanResult& result) const;
  // Queues one record and its terminator where the status line was. With mutex_ held.
  void WriteRecord(const std::string& record);
  // Writes the records so far, before something that must come after them. With mutex_ held.
  void FlushOut();
  // With mutex_ held.
  void ClearStatus();

  std::mutex mutex_;
  ScanCounts counts_;
  bool saidStopped_ = false;
  std::atomic<bool> writeFailed_{false};
  int writeErrno_ = 0;  // set once, before writeFailed_
  std::atomic<bool> givenUp_{false};
  std::FILE* out_;
  std::FILE* status_;  // nullptr: no status line

 private:
  void DrawStatus(bool force);  // with mutex_ held
  // Writes the queued records, a pipe's page at a time. With mutex_ held.
  void WriteQueued();
  // False when a stop came and the reader has not made room since.
  bool WaitForRoom();

  // Adds the result to the counts; false when it is not to be shown. With mutex_ held.
  bool Count(const ScanResult& result);
  void SayOnStandardError(const ScanResult& result);  // with mutex_ held

  bool quiet_;
  std::string terminator_;
  bool flushPerFile_;
  // Whole records only: a write of them to a pipe goes whole or not at all.
  std::string queued_;
  bool mayWait_;
  size_t writeBytes_;  // queued before a write
  std::chrono::steady_clock::time_point stopSeen_{};  // by a write that had to wait
  bool stopSeenSet_ = false;
  std::atomic<bool>* stopOnWriteError_;
  std::string lastFlagged_;  // the file of the last signature result

  std::string file_;
  std::string perf_;
  int32_t percent_ = 0;
  int64_t streamBytes_ = -1;  // a stream's bytes read, shown instead of the percentage
  bool statusShown_ = false;
  size_t statusBytes_ = 0;  // of the status line on show
  std::chrono::steady_clock::time_point lastDraw_{};
};
