#pragma once
// One large file scanned as ranges of whole blocks by several workers at once,
// each reading and matching its own ranges. The ranges are merged in order, so
// the file's finds, its end, its progress and its byte count come out as one
// scan of the whole file gives them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/BlockMatcher.h"
#include "engine/FileReader.h"
#include "engine/FileScanner.h"

// Large enough that handing a range over costs nothing beside reading it, small
// enough that a file of a few hundred mebibytes still keeps every core busy to
// its end, and that the gauge moves with the ranges.
inline constexpr int64_t SplitRangeBytes = int64_t{4} << 20;
static_assert(SplitRangeBytes % BlockSize == 0, "a range holds whole blocks");
// Below this a file is over before the ranges would pay for themselves.
inline constexpr int64_t SplitFromBytes = 4 * SplitRangeBytes;

// Whether a file of `size` bytes, a regular file whose size was known at the
// open, is worth scanning in ranges.
inline bool WorthSplitting(int64_t size) { return size >= SplitFromBytes; }

// Not thread-safe by itself: Claim, Merge and the getters are called under the
// caller's one lock, and a part is scanned by the worker that claimed it.
class FileSplit {
 public:
  // `signatures` and `percent` are the file's own, as its scan in one go would
  // report to them. `ahead`: how many ranges may be out or waiting for those
  // before them, which bounds the finds held (at most 101 a range).
  FileSplit(std::shared_ptr<const OpenedFile> file, std::string path, SigFoundInFileEvent* signatures,
            std::atomic<int32_t>* percent, size_t ahead);
  ~FileSplit();
  FileSplit(const FileSplit&) = delete;
  FileSplit& operator=(const FileSplit&) = delete;

  struct Part {
    int64_t index = 0;
    FileRange range;
  };
  // The next range to scan; false when every range is out, the file's end is
  // known, or the ranges ahead are at their bound.
  bool Claim(Part& part);
  // Scans a claimed part; without the lock.
  void Scan(const Part& part, const ScanSettings& settings, std::atomic<int64_t>* bytesRead,
            const std::atomic<bool>* stop);
  // Takes in a scanned part, and the parts up to the first one not yet scanned.
  void Merge(const Part& part);
  // No range is left to hand out.
  bool AllOut() const { return ended_ || next_ == ranges_; }
  // The file's end is known and no part is out: the split is over.
  bool Over() const { return ended_ && out_ == 0; }
  // As the scan of the whole file returns it.
  int64_t Outcome() const { return outcome_; }
  // The bytes the scan of the whole file would have checked.
  int64_t Bytes() const { return bytes_; }

 private:
  struct Slot;
  class Finds;
  class FrontProgress;
  Slot& SlotOf(int64_t index);
  void End(int64_t outcome, int64_t bytes);

  std::shared_ptr<const OpenedFile> file_;
  std::string path_;
  SigFoundInFileEvent* signatures_;
  std::atomic<int32_t>* percent_;
  int64_t size_;
  int64_t ranges_;
  int64_t next_ = 0;                // the next range to hand out
  std::atomic<int64_t> front_{0};   // the first range not yet merged
  int out_ = 0;                     // ranges handed out and not yet merged
  bool ended_ = false;
  int64_t outcome_ = ReachedEnd;
  int64_t bytes_ = 0;
  std::vector<std::unique_ptr<Slot>> slots_;
};
