#pragma once
// Checks one file, read as consecutive 2048-byte sectors of user data.
#include <atomic>
#include <cstdint>
#include <string>

#include "BlockMatcher.h"
#include "ScanSettings.h"
#include "platform/FileLayer.h"

class FileProgressEvent {
 public:
  virtual ~FileProgressEvent() = default;
  // Percentage of the file read so far; above 100 when the file grows while read.
  virtual void FileProgress(int32_t percent) = 0;
  // A stream has no size: the bytes read so far instead.
  virtual void StreamProgress(int64_t /*bytes*/) {}
};

inline constexpr int64_t ReachedEnd = -1;
inline constexpr int64_t OpenOrReadFailed = -2;
// The caller asked the scan to stop before the file was read to its end.
inline constexpr int64_t Stopped = -3;


// Returns the offset of the signature at which the sink said stop (or of the first
// one when there is no sink), or one of the negative results above. Each block
// checked is added to `bytesRead`, the scan's own counter, which a meter may read
// meanwhile (may be null). A set stopRequested ends the scan before the next block.
int64_t ScanFile(const platform::FileRef& file, const ScanSettings& settings, FileProgressEvent* progressSink,
                 SigFoundInFileEvent* signatureSink, std::atomic<int64_t>* bytesRead,
                 const std::atomic<bool>* stopRequested = nullptr);
// The same for a file named by its path alone.
int64_t ScanFile(const std::string& fileName, const ScanSettings& settings, FileProgressEvent* progressSink,
                 SigFoundInFileEvent* signatureSink, std::atomic<int64_t>* bytesRead,
                 const std::atomic<bool>* stopRequested = nullptr);

class OpenedFile;

// Whole blocks of a file from `begin`, up to `end`, or on to wherever the file
// ends when `end` is negative.
struct FileRange {
  int64_t begin = 0;
  int64_t end = -1;
};

// A range with an end was read to it and the file goes on.
inline constexpr int64_t RangeRead = -4;

struct RangeEnd {
  int64_t result;  // RangeRead, or as ScanFile's
  int64_t bytes;   // the bytes checked
};

// ScanFile's scan of a file it has opened.
RangeEnd ScanOpenedFile(const OpenedFile& opened, const std::string& path, const ScanSettings& settings,
                        FileProgressEvent* progressSink, SigFoundInFileEvent* signatureSink,
                        std::atomic<int64_t>* bytesRead, const std::atomic<bool>* stopRequested = nullptr);
// Scans `range` of a file opened and checked as ScanFile does, whose lines name
// it `path`, as the same blocks of ScanFile's scan of the whole file would be:
// the same finds in the same order, the same progress, the same bytes added to
// `bytesRead` (once a chunk, not once a block, so that threads scanning ranges
// of one file do not fight over the counter's cache line). Ranges cut at the
// size seen at the open keep every block whole, so several ranges may be
// scanned at once, each by its own thread.
RangeEnd ScanRange(const OpenedFile& opened, const std::string& path, FileRange range, const ScanSettings& settings,
                   FileProgressEvent* progressSink, SigFoundInFileEvent* signatureSink,
                   std::atomic<int64_t>* bytesRead, const std::atomic<bool>* stopRequested = nullptr);

// The percentage reported after `offset` of `size` bytes, truncated toward zero;
// a whole file read is exactly 100.
int32_t ProgressPercent(int64_t offset, int64_t size);
