#pragma once
// Walks the current directory tree, scans every file that matches a mask, and
// turns what the engine reports into result lines.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ScanView.h"
#include "engine/FileScanner.h"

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

// Scans the current directory and every subdirectory whose name matches the mask.
// Dot-directories and links to directories are never entered. A set stopRequested
// ends the walk before the next block. Leaves the current directory as it found it.
void ScanFolder(const std::string& mask, ModeMask modeMask, ScanView* lines,
                const std::atomic<bool>* stopRequested = nullptr);
