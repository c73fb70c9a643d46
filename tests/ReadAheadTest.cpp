// A large file read ahead on a second thread must scan exactly as when it is read
// in turn: the same finds, results, progress and byte counts, whatever the file
// does meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "engine/FileScanner.h"
#include "engine/SignatureTable.h"

namespace {

using testing_support::Hit;
using testing_support::Plant;
using testing_support::RecordingProgress;
using testing_support::RecordingSink;
using testing_support::StepScope;

// One file held in memory: the size the open reports may differ from what the
// reads then find (it grew or shrank since), and reads touching `bad` fail.
class MemoryFile : public platform::FileLayer {
 public:
  MemoryFile(std::vector<uint8_t> bytes, int64_t openSize, int64_t bad)
      : bytes_(std::move(bytes)), openSize_(openSize), bad_(bad) {
    platform::SetFilesForTesting(this);
  }
  ~MemoryFile() override { platform::SetFilesForTesting(nullptr); }
  platform::FileHandle Open(const platform::FileRef&, int64_t& size) override {
    size = openSize_;
    return 7;
  }
  int64_t ReadAt(platform::FileHandle, void* buffer, int64_t count, int64_t offset) override {
    {
      std::lock_guard lock(mutex_);
      reads_.emplace_back(offset, count);
    }
    if (offset <= bad_ && bad_ < offset + count) return -1;
    const int64_t size = static_cast<int64_t>(bytes_.size());
    // A long read comes back in two parts, as a pipe or network file may give it.
    const int64_t n = std::min({count, size - std::min(offset, size), int64_t{100'000}});
    if (n > 0) std::memcpy(buffer, bytes_.data() + offset, static_cast<size_t>(n));
    return n;
  }
  void Close(platform::FileHandle) override {}
  std::vector<std::pair<int64_t, int64_t>> Reads() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<int64_t, int64_t>> sorted = reads_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

 private:
  std::vector<uint8_t> bytes_;
  int64_t openSize_, bad_;
  std::mutex mutex_;
  std::vector<std::pair<int64_t, int64_t>> reads_;
};

struct Outcome {
  int64_t result;
  std::vector<Hit> hits;
  std::vector<int32_t> progress;
  int64_t counted;
  std::vector<std::pair<int64_t, int64_t>> reads;
  bool operator==(const Outcome&) const = default;
};

Outcome Scan(bool readAhead, const std::vector<uint8_t>& bytes, int64_t openSize, int64_t bad,
             int stopAfter) {
  MemoryFile file(bytes, openSize, bad);
  ReadAheadLargeFiles = readAhead;
  RecordingSink sink(stopAfter);
  RecordingProgress progress;
  TotalBytesRead = 0;
  const int64_t r = ScanFile("big.bin", Mode1 | Mode2XA, &progress, &sink);
  ReadAheadLargeFiles = true;
  return {r, sink.hits, progress.calls, TotalBytesRead.load(), file.Reads()};
}

TEST(ReadAhead, ALargeFileScansAsWhenReadInTurn) {
  constexpr int64_t MiB = int64_t{1} << 20;
  const int64_t size = 20 * MiB + 5000;
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  // Finds at the first and last block of chunks, and in the short last block.
  for (const int64_t at : std::vector<int64_t>{0, 256 * 1024 - 2048, 256 * 1024, 5 * MiB + 4, 12 * MiB + 2044 - 12,
                     20 * MiB + 2048 * 2 + 100})
    Plant(bytes, static_cast<size_t>(at), static_cast<int>(at % 2048) + 4);  // Mode 1 at that place
  const auto shorter = std::vector<uint8_t>(bytes.begin(), bytes.begin() + 9 * MiB + 77);
  auto longer = bytes;
  longer.resize(bytes.size() + 3 * 2048 + 5, 0);
  Plant(longer, bytes.size() + 2048, 4);
  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
    int64_t openSize, bad;
    int stopAfter;
  } cases[] = {
      {"as opened", bytes, size, -1, -1},
      {"shrunk since the open", shorter, size, -1, -1},
      {"grown since the open", longer, size, -1, -1},
      {"a bad spot part-way", bytes, size, 7 * MiB + 3000, -1},
      {"the sink stops at the third find", bytes, size, -1, 3},
      {"the sink stops at the first find", bytes, size, -1, 1},
  };
  StepScope step(4);
  for (const auto& c : cases) {
    const Outcome inTurn = Scan(false, c.bytes, c.openSize, c.bad, c.stopAfter);
    const Outcome ahead = Scan(true, c.bytes, c.openSize, c.bad, c.stopAfter);
    EXPECT_FALSE(inTurn.hits.empty()) << c.what;
    EXPECT_EQ(ahead.result, inTurn.result) << c.what;
    EXPECT_EQ(ahead.hits, inTurn.hits) << c.what;
    EXPECT_EQ(ahead.progress, inTurn.progress) << c.what;
    EXPECT_EQ(ahead.counted, inTurn.counted) << c.what;
    // Read ahead, the reads may go further than the scan needed, never elsewhere.
    if (c.stopAfter < 0 && c.bad < 0) {
      EXPECT_EQ(ahead.reads, inTurn.reads) << c.what;
    } else {
      EXPECT_TRUE(std::includes(ahead.reads.begin(), ahead.reads.end(), inTurn.reads.begin(), inTurn.reads.end()))
          << c.what;
    }
  }
}

TEST(ReadAhead, AStopEndsTheScanAndItsReader) {
  std::vector<uint8_t> bytes(static_cast<size_t>(64) << 20, 0);
  MemoryFile file(bytes, static_cast<int64_t>(bytes.size()), -1);
  const std::atomic<bool> stop{true};
  EXPECT_EQ(ScanFile("big.bin", Mode1, nullptr, nullptr, &stop), Stopped);
  // The reader went no further than its few chunks ahead.
  EXPECT_LE(file.Reads().size(), 16u);
}

}  // namespace
