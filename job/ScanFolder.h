#pragma once
// Walks the current directory tree, scans every file that matches a mask, and
// turns what the engine reports into result lines.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ScanView.h"
#include "engine/FileScanner.h"
#include "platform/Folder.h"

// Turns each signature into a warning line; the 101st of a file gives one
// summary line instead and stops that file.
class TSigFoundInFile : public SigFoundInFileEvent {
 public:
  explicit TSigFoundInFile(ScanView* lines) : lines_(lines) {}
  int32_t SigFound(const std::string& fileName, int64_t position, int32_t mode) override;
  int32_t Count() const { return count_; }

 private:
  ScanView* lines_;
  int32_t count_ = 0;
};

// Moves the gauge, handing over only changed percentages: a large file reports
// hundreds of thousands of blocks, but the gauge has only 101 places.
class TFileProgress : public FileProgressEvent {
 public:
  explicit TFileProgress(ScanView* gauge) : gauge_(gauge) {}
  void FileProgress(int32_t percent) override;

 private:
  ScanView* gauge_;
  int32_t shown_ = -1;
};

// The result lines, as users and scripts read them.
std::string SignatureLine(int64_t position, const std::string& fileName, int32_t mode);
// The same line with a mode text of the caller's, for finds in disc images.
std::string SignatureLine(int64_t position, const std::string& fileName, const std::string& modeText);
std::string TooManySignaturesLine(const std::string& fileName);
std::string OkLine(const std::string& fileName);
std::string UnreadableFileLine(const std::string& fileName);
std::string UnreadableFolderLine(const std::string& folder);
// The same as results, line and fields together.
ScanResult SignatureResult(int64_t position, const std::string& fileName, int32_t mode);
ScanResult TooManySignaturesResult(const std::string& fileName);
ScanResult OkResult(const std::string& fileName);
ScanResult UnreadableFileResult(const std::string& fileName);
ScanResult UnreadableFolderResult(const std::string& folder);

// How a scan ended: read to its end, or stopped, with the file whose scan was cut
// short (empty when it stopped between files).
struct ScanOutcome {
  bool stopped = false;
  std::string inHand;
};

// Scans the folder held as `folder`, named `path` in the lines, and every
// subdirectory whose name matches the mask. Everything is opened through the
// handles the walk holds, so the lines always describe the files that were
// listed. Dot-directories and links to directories are never entered. A set
// stopRequested ends the walk before the next block. With `jobs` above 1 that
// many workers scan files at once; the lines come in the same order.
ScanOutcome ScanFolderAt(platform::Folder folder, const std::string& path, const std::string& mask,
                         ModeMask modeMask, ScanView* lines,
                         const std::atomic<bool>* stopRequested = nullptr, int jobs = 1);
// The same for the current directory.
ScanOutcome ScanFolder(const std::string& mask, ModeMask modeMask, ScanView* lines,
                       const std::atomic<bool>* stopRequested = nullptr, int jobs = 1);
// The workers a scan with `jobs` gets: fewer when the handles this process may
// still open cannot hold them, the walk's and the waiting files' folders.
int JobsWithinHandleLimit(int jobs);
// Scans the one file named by `path` (shown as `shownPath`), whatever characters
// its name holds.
ScanOutcome ScanNamedFile(const std::string& path, platform::EntryType type,
                          const std::string& shownPath, ModeMask modeMask, ScanView* lines,
                          const std::atomic<bool>* stopRequested = nullptr);

// The line that says a scan was stopped, naming the file it cut short if any.
std::string StoppedLine(const std::string& inHand);
