#pragma once
// Walks the current directory tree, scans every file that matches a mask, and
// turns what the engine reports into result lines.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/FileScanner.h"
#include "engine/ScanSettings.h"
#include "results/ResultLines.h"
#include "results/ScanView.h"
#include "platform/Folder.h"

// Turns each signature into a warning line; the 101st of a file gives one
// summary line instead and stops that file.
class TSigFoundInFile : public SigFoundInFileEvent {
 public:
  explicit TSigFoundInFile(ScanView* lines) : lines_(lines) {}
  int32_t SigFound(const std::string& fileName, int64_t position, int32_t mode) override;
  int32_t Count() const { return cap_.Count(); }

 private:
  ScanView* lines_;
  FindCap cap_;
};

// Moves the gauge, handing over only changed percentages: a large file reports
// hundreds of thousands of blocks, but the gauge has only 101 places.
class TFileProgress : public FileProgressEvent {
 public:
  explicit TFileProgress(ScanView* gauge) : gauge_(gauge) {}
  void FileProgress(int32_t percent) override;
  void StreamProgress(int64_t bytes) override;

 private:
  ScanView* gauge_;
  int32_t shown_ = -1;
};

// How a scan ended: read to its end, or stopped, with the file whose scan was cut
// short (empty when it stopped between files).
struct ScanOutcome {
  bool stopped = false;
  std::string inHand;
  // Checked in the files the lines speak of, and in the one stopped in: not in
  // files that other workers had begun behind it.
  int64_t bytes = 0;
};

// What every file of one scan shares: what to look for, where to count the bytes
// checked (may be null), and the flag that stops it (may be null).
struct FileScanShared {
  ScanSettings settings;
  std::atomic<int64_t>* bytesRead = nullptr;
  const std::atomic<bool>* stopRequested = nullptr;
};

// Scans the folder held as `folder`, named `path` in the lines, and every
// subdirectory whose name matches the mask. Everything is opened through the
// handles the walk holds, so the lines always describe the files that were
// listed. Dot-directories and links to directories are never entered. A set
// stopRequested ends the walk before the next block. With `jobs` above 1 that
// many workers scan files at once; the lines come in the same order.
ScanOutcome ScanFolderAt(platform::Folder folder, const std::string& path, const std::string& mask,
                         const FileScanShared& shared, ScanView* lines, int jobs = 1);
// The same for the current directory.
ScanOutcome ScanFolder(const std::string& mask, const FileScanShared& shared, ScanView* lines, int jobs = 1);
// The workers a scan with `jobs` gets: fewer when the handles this process may
// still open cannot hold them, the walk's and the waiting files' folders.
int JobsWithinHandleLimit(int jobs);
// The pool a scan with `jobs` gets within the handles this process may still open.
struct PoolSize;
PoolSize PoolSizeHere(int jobs);
// Scans the one file named by `path` (shown as `shownPath`), whatever characters
// its name holds; with `jobs` above 1, a large one in ranges by that many workers.
// With a `folder`, `path` is the file's name in it.
ScanOutcome ScanNamedFile(std::shared_ptr<platform::Folder> folder, const std::string& path,
                          platform::EntryType type, const std::string& shownPath, const FileScanShared& shared, ScanView* lines, int jobs = 1);
