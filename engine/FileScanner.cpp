#include "FileScanner.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "BufferLease.h"
#include "FileReader.h"
#include "platform/FileLayer.h"

namespace {

// One large read feeds many blocks: a 2048-byte read costs far more per byte
// than the matcher does. A quarter of a mebibyte still fits the processor's
// second-level cache, so the matcher finds there what the read has just copied;
// a whole mebibyte measured about a fifth slower. The buffer is kept for the
// next file.
constexpr int64_t ChunkSize = 256 << 10;

// How much to ask for at `offset`: a whole number of blocks, and one byte more
// than the file held at the open, so that a file that has grown since is seen.
int64_t Want(int64_t offset, int64_t size) {
  const int64_t left = size - offset;
  if (left < 0 || left >= ChunkSize) return ChunkSize;
  return (left / BlockSize + 1) * BlockSize;
}

enum class BlockOutcome { Next, Last, Stop };

struct FileScan {
  ScanSettings settings;
  int64_t size;  // -1: a stream
  FileProgressEvent* progress;
  ScanContext context;  // baseOffset is the running offset of the current block
  int64_t stopOffset = 0;
  int64_t counted = 0;  // bytes checked and not yet added to the counter

  // One block of n bytes (n < 2048 only at the end of the file, 0 for the
  // empty read after a file that ends on a block boundary).
  BlockOutcome Block(const uint8_t* data, int32_t n) {
    // A block the quick look clears holds nothing in any selected mode.
    if (n > 0 && BlockMayHoldSignature(data, n, settings.modes)) {
      for (int32_t mode : {Mode1, Mode2XA}) {
        if ((settings.modes & mode) == 0) continue;
        const int32_t r = ScanBlock(data, n, mode, settings.step, &context);
        if (r >= 0) {
          stopOffset = context.baseOffset + r;
          return BlockOutcome::Stop;
        }
      }
    }
    context.baseOffset += n;
    counted += n;
    if (progress != nullptr) {
      if (size < 0) progress->StreamProgress(context.baseOffset);
      else progress->FileProgress(ProgressPercent(context.baseOffset, size));
    }
    return n == BlockSize ? BlockOutcome::Next : BlockOutcome::Last;
  }
};

// Adds the bytes checked to the scan's counter once a chunk.
class Counted {
 public:
  Counted(FileScan& scan, std::atomic<int64_t>* counter) : scan_(scan), counter_(counter) {}
  ~Counted() { Flush(); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  void Flush() {
    if (scan_.counted == 0) return;
    if (counter_ != nullptr) counter_->fetch_add(scan_.counted, std::memory_order_relaxed);
    total_ += scan_.counted;
    scan_.counted = 0;
  }
  int64_t Total() {
    Flush();
    return total_;
  }

 private:
  FileScan& scan_;
  std::atomic<int64_t>* counter_;
  int64_t total_ = 0;
};

// A stream is read once, front to back, to its end; a read error ends it, since
// what was lost cannot be read again.
int64_t ScanStream(const OpenedFile& opened, FileScan& scan, Counted& counted, uint8_t* buffer,
                   const std::atomic<bool>* stop) {
  for (;;) {
    counted.Flush();
    const int64_t got = opened.ReadNext(buffer, ChunkSize, stop);
    if (got == platform::StreamStopped) return Stopped;
    if (got < 0) return OpenOrReadFailed;
    int64_t at = 0;
    do {
      // Ends with the empty block after a stream that ends on a block boundary,
      // as a file's scan does.
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(BlockSize, got - at));
      const BlockOutcome outcome = scan.Block(buffer + at, n);
      if (outcome == BlockOutcome::Stop) return scan.stopOffset;
      if (outcome == BlockOutcome::Last) return ReachedEnd;
      at += BlockSize;
    } while (at < got);
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return Stopped;
  }
}

int64_t ScanBlocks(const OpenedFile& opened, FileRange range, FileScan& scan, Counted& counted,
                   const std::atomic<bool>* stopRequested) {
  const int64_t size = opened.size();
  // Aligned to cache lines, as blocks then are too: the matcher's vector loads
  // would otherwise each straddle two lines.
  const BufferLease chunk(ChunkSize);
  uint8_t* buffer = chunk.data();
  if (opened.IsStream()) return ScanStream(opened, scan, counted, buffer, stopRequested);
  auto stopping = [&] {
    return stopRequested != nullptr && stopRequested->load(std::memory_order_relaxed);
  };
  // A range with an end is read to it and no further; the last one reads on to
  // wherever the file ends now.
  auto wantAt = [&](int64_t offset) {
    return range.end < 0 ? Want(offset, size) : std::min(ChunkSize, range.end - offset);
  };

  for (;;) {
    counted.Flush();
    const int64_t chunkStart = scan.context.baseOffset;
    if (range.end >= 0 && chunkStart >= range.end) return RangeRead;
    const int64_t want = wantAt(chunkStart);
    const int64_t got = opened.ReadAt(buffer, want, chunkStart, size);
    if (got < 0) {
      // Read the failed chunk again block by block, so that the blocks in front of
      // the bad spot are still checked and their finds reported.
      for (;;) {
        if (stopping()) return Stopped;
        const int64_t n = opened.ReadAt(buffer, BlockSize, scan.context.baseOffset, size);
        if (n < 0) return OpenOrReadFailed;
        const BlockOutcome outcome = scan.Block(buffer, static_cast<int32_t>(n));
        if (outcome == BlockOutcome::Stop) return scan.stopOffset;
        if (outcome == BlockOutcome::Last) return ReachedEnd;
        if (scan.context.baseOffset - chunkStart >= want) break;  // the chunk is whole again
      }
      continue;
    }
    // A short chunk is the end of the file. When it ends on a block boundary the
    // block-by-block reading would still make one empty read, which reports
    // progress once more; the empty tail block below does the same.
    for (int64_t at = 0;; at += BlockSize) {
      if (stopping()) return Stopped;
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(BlockSize, got - at));
      const BlockOutcome outcome = scan.Block(buffer + at, n);
      if (outcome == BlockOutcome::Stop) return scan.stopOffset;
      if (outcome == BlockOutcome::Last) return ReachedEnd;
      if (at + BlockSize == got) break;
    }
    if (got < want) {
      // Reaching here means got is a whole number of blocks: make the empty read.
      if (stopping()) return Stopped;
      scan.Block(buffer, 0);
      return ReachedEnd;
    }
  }
}

}  // namespace

int32_t ProgressPercent(int64_t offset, int64_t size) {
  // Double precision: in single precision offset * 100 rounds, and the last block
  // of many files from 671,089 bytes up came out at 99.
  const double percent = static_cast<double>(offset) * 100.0 / static_cast<double>(size);
  // A file that grew while it was read can go far past 100; keep the conversion defined.
  if (!(percent < static_cast<double>(INT32_MAX))) return INT32_MAX;
  return static_cast<int32_t>(percent);
}

int64_t ScanFile(const std::string& fileName, const ScanSettings& settings, FileProgressEvent* progressSink,
                 SigFoundInFileEvent* signatureSink, std::atomic<int64_t>* bytesRead,
                 const std::atomic<bool>* stopRequested) {
  return ScanFile(platform::FileRef{nullptr, {}, fileName, platform::EntryType::Unknown}, settings,
                  progressSink, signatureSink, bytesRead, stopRequested);
}

int64_t ScanFile(const platform::FileRef& file, const ScanSettings& settings, FileProgressEvent* progressSink,
                 SigFoundInFileEvent* signatureSink, std::atomic<int64_t>* bytesRead,
                 const std::atomic<bool>* stopRequested) {
  const OpenedFile opened(file);
  if (!opened.IsOpen()) return OpenOrReadFailed;
  return ScanOpenedFile(opened, file.path, settings, progressSink, signatureSink, bytesRead,
                        stopRequested)
      .result;
}

RangeEnd ScanOpenedFile(const OpenedFile& opened, const std::string& path, const ScanSettings& settings,
                        FileProgressEvent* progressSink, SigFoundInFileEvent* signatureSink,
                        std::atomic<int64_t>* bytesRead, const std::atomic<bool>* stopRequested) {
  if (opened.IsStream()) {
    if (progressSink != nullptr) progressSink->StreamProgress(0);
  } else {
    if (opened.size() < SyncLength) return {ReachedEnd, 0};
    if (progressSink != nullptr) progressSink->FileProgress(0);
  }
  return ScanRange(opened, path, {}, settings, progressSink, signatureSink, bytesRead, stopRequested);
}

RangeEnd ScanRange(const OpenedFile& opened, const std::string& path, FileRange range, const ScanSettings& settings,
                   FileProgressEvent* progressSink, SigFoundInFileEvent* signatureSink,
                   std::atomic<int64_t>* bytesRead, const std::atomic<bool>* stopRequested) {
  FileScan scan{settings, opened.size(), progressSink, ScanContext{range.begin, path, signatureSink}};
  Counted counted(scan, bytesRead);
  const int64_t result = ScanBlocks(opened, range, scan, counted, stopRequested);
  return {result, counted.Total()};
}
