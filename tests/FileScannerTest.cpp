/*
 * Calls ScanFile directly on scratch files and checks four things: its return value, the
 * percentages it reports to a RecordingProgress, the hits it passes to a RecordingSink, and the
 * bytes it adds to an atomic counter. The return is ReachedEnd, Stopped, OpenOrReadFailed, or a
 * signature's offset when the scan ends at a hit. ProgressPercent is also checked on its own for
 * rounding at large sizes. FaultyFiles, installed through platform::SetFilesForTesting, makes
 * reads fail from a chosen offset and is removed before any check runs.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "TestSupport.h"
#include "engine/FileScanner.h"
#include "platform/FileLayer.h"

namespace {

using namespace testing_support;

// progress is the exact sequence of percentages reported; bytesCounted is what the counter holds
// afterwards.
struct ProgressCase {
  size_t size;
  std::vector<int32_t> progress;
  int64_t bytesCounted;
};

TEST(FileScanner, ProgressAndCountBySize) {
  // Files under 12 bytes report nothing and count nothing. From 12 bytes on, a 0 comes first and
  // 100 comes last. 3000 bytes gives 68 after the first 2048-byte block (2048 * 100 / 3000 =
  // 68.27). 4096 ends on a block boundary, so an empty last read repeats 100.
  const ProgressCase cases[] = {
      {0, {}, 0},
      {11, {}, 0},
      {12, {0, 100}, 12},
      {3000, {0, 68, 100}, 3000},
      {4096, {0, 50, 100, 100}, 4096},
  };
  ScratchDir dir;
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = dir / "f.bin";
    WriteFile(path, CleanBytes(c.size));
    RecordingProgress progress;
    RecordingSink sink;
    std::atomic<int64_t> counted{0};
    EXPECT_EQ(ScanFile(path, ScanSettings{1, Mode1 | Mode2XA}, &progress, &sink, &counted), ReachedEnd);
    EXPECT_EQ(progress.calls, c.progress);
    EXPECT_EQ(counted.load(), c.bytesCounted);
    EXPECT_TRUE(sink.hits.empty());
  }
}

TEST(FileScanner, ChunkBoundariesKeepBlockSemantics) {
  // Sizes around the scanner's internal read size must look exactly like
  // block-by-block reading: one progress call per block, and one extra when the
  // file ends on a block boundary.
  ScratchDir dir;
  for (const size_t size : {size_t{1} << 20, (size_t{1} << 20) + 2048, (size_t{1} << 20) + 5,
                            (size_t{2} << 20) - 1}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = CleanBytes(size);
    Plant(bytes, (size_t{1} << 20) - 2048 + 100, 104);  // the last block of the first chunk
    WriteFile(dir / "f.bin", bytes);
    RecordingProgress progress;
    RecordingSink sink;
    std::atomic<int64_t> counted{0};
    EXPECT_EQ(ScanFile(dir / "f.bin", ScanSettings{4, Mode1}, &progress, &sink, &counted), ReachedEnd);
    // For example, 1 MiB is 512 blocks, plus the empty read makes 513, plus the opening 0 makes
    // 514 calls.
    const size_t blocks = size / 2048 + 1;  // a partial last block, or the empty read
    EXPECT_EQ(progress.calls.size(), blocks + 1);
    EXPECT_EQ(progress.calls.back(), 100);
    EXPECT_EQ(counted.load(), static_cast<int64_t>(size));
    ASSERT_EQ(sink.hits.size(), 1u);
    EXPECT_EQ(sink.hits[0].position, (int64_t{1} << 20) - 2048 + 100);
  }
}

TEST(FileScanner, ReportsHitsWithFileOffsetsMode1First) {
  ScratchDir dir;
  std::vector<uint8_t> bytes = CleanBytes(8192);
  Plant(bytes, 2052, 8);           // Mode 1, block 1 position 4
  Plant(bytes, 2048 + 40, 12 + 40);  // Mode 2 XA, same block
  Plant(bytes, 2048 + 80, 4 + 80);   // Mode 1, same block, after the Mode 2 one
  WriteFile(dir / "f.bin", bytes);
  RecordingSink sink;
  EXPECT_EQ(ScanFile(dir / "f.bin", ScanSettings{4, Mode1 | Mode2XA}, nullptr, &sink, nullptr), ReachedEnd);
  // Within one block, Mode 1 hits come before Mode 2 XA hits, which is why 2128 precedes 2088.
  const std::vector<Hit> expected = {
      {dir / "f.bin", 2052, Mode1}, {dir / "f.bin", 2128, Mode1}, {dir / "f.bin", 2088, Mode2XA}};
  EXPECT_EQ(sink.hits, expected);
}

TEST(FileScanner, ModeMaskSelectsModes) {
  ScratchDir dir;
  std::vector<uint8_t> bytes = CleanBytes(4096);
  Plant(bytes, 0, 4);     // Mode 1
  Plant(bytes, 100, 112); // Mode 2 XA
  WriteFile(dir / "f.bin", bytes);
  // Mask 3 covers both modes. Mask 4 alone finds nothing, and mask 7 finds the same two hits as 3.
  // Every mask, even 0, still ends its progress at 100.
  const std::pair<ModeMask, size_t> cases[] = {{0, 0}, {Mode1, 1}, {Mode2XA, 1}, {3, 2}, {4, 0}, {7, 2}};
  for (const auto& [mask, hits] : cases) {
    RecordingSink sink;
    RecordingProgress progress;
    EXPECT_EQ(ScanFile(dir / "f.bin", ScanSettings{4, mask}, &progress, &sink, nullptr), ReachedEnd) << mask;
    EXPECT_EQ(sink.hits.size(), hits) << mask;
    EXPECT_EQ(progress.calls.back(), 100) << mask;
  }
}

TEST(FileScanner, SinkStopLeavesItsBlockUncounted) {
  ScratchDir dir;
  std::vector<uint8_t> bytes = CleanBytes(20000);
  Plant(bytes, 10000, 4 + 1808);
  WriteFile(dir / "f.bin", bytes);
  // With this sink the scan ends at the planted signature and returns its offset, 10000.
  RecordingSink sink(1);
  RecordingProgress progress;
  std::atomic<int64_t> counted{0};
  EXPECT_EQ(ScanFile(dir / "f.bin", ScanSettings{4, Mode1}, &progress, &sink, &counted), 10000);
  // 10000 falls in the fifth block, bytes 8192 to 10239, and that block is not counted. Four
  // blocks give 8192 bytes, and progress shows the opening 0 and then 10, 20, 30, 40 percent of
  // 20000.
  EXPECT_EQ(counted.load(), 8192);
  EXPECT_EQ(progress.calls, (std::vector<int32_t>{0, 10, 20, 30, 40}));
  // Without a sink the first signature's offset comes back the same way.
  EXPECT_EQ(ScanFile(dir / "f.bin", ScanSettings{4, Mode1}, nullptr, nullptr, &counted), 10000);
}

TEST(FileScanner, UnopenableThingsGiveOpenOrReadFailed) {
  ScratchDir dir;
#ifndef _WIN32
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
  const std::pair<std::string, int64_t> cases[] = {
      {dir / "missing.bin", OpenOrReadFailed},
      {dir.path().string(), OpenOrReadFailed},  // a directory
#ifndef _WIN32
      {"/dev/null", OpenOrReadFailed},          // devices are never opened
      {fifo, ReachedEnd},                       // opened without blocking, holds no data
#endif
  };
  for (const auto& [path, expected] : cases) {
    RecordingProgress progress;
    EXPECT_EQ(ScanFile(path, ScanSettings{1, 3}, &progress, nullptr, nullptr), expected) << path;
    // None of these reports any progress, not even the opening 0.
    EXPECT_TRUE(progress.calls.empty()) << path;
  }
}

TEST(FileScanner, StopRequestEndsBeforeTheNextBlock) {
  ScratchDir dir;
  WriteFile(dir / "f.bin", CleanBytes(8192));
  // The stop flag is set before the call, so no block is read or counted.
  std::atomic<bool> stop{true};
  std::atomic<int64_t> counted{0};
  EXPECT_EQ(ScanFile(dir / "f.bin", ScanSettings{1, 3}, nullptr, nullptr, &counted, &stop), Stopped);
  EXPECT_EQ(counted.load(), 0);
}

// The last block of a file reports 100 whatever the file's size; single
// precision gave 99 for many sizes from 671,089 bytes up.
TEST(FileScanner, AFileReadToItsEndReportsAHundred) {
  // Every size from SyncLength up to 4 MiB must give 100 once fully read. firstShort records the
  // first size that does not, which also ends the loop.
  int64_t firstShort = -1;
  for (int64_t size = SyncLength; size < (int64_t{1} << 22) && firstShort < 0; ++size)
    if (ProgressPercent(size, size) != 100) firstShort = size;
  EXPECT_EQ(firstShort, -1);
  for (const int64_t size : {int64_t{1} << 40, (int64_t{1} << 40) + 12345, int64_t{90'000'000'000'000}})
    EXPECT_EQ(ProgressPercent(size, size), 100) << size;
  // One block short of a 671089-byte file is 669696 bytes, which is 327 blocks of 2048. That
  // position must round down to 99.
  EXPECT_EQ(ProgressPercent(669696, 671089), 99);

  ScratchDir dir;
  WriteFile(dir / "f.bin", CleanBytes(671089));
  RecordingProgress progress;
  EXPECT_EQ(ScanFile(dir / "f.bin", ScanSettings{1, Mode1 | Mode2XA}, &progress, nullptr, nullptr), ReachedEnd);
  ASSERT_EQ(progress.calls.size(), 329u);  // 0, then one per read: 327 whole blocks and the rest
  EXPECT_EQ(progress.calls.back(), 100);
}

TEST(FileScanner, ProgressPercentStaysDefinedForHugeGrowth) {
  EXPECT_EQ(ProgressPercent(2048, 3000), 68);
  // The position is far past the size: 2^40 * 100 / 12 exceeds int32, and the result is pinned at
  // INT32_MAX.
  EXPECT_EQ(ProgressPercent(int64_t{1} << 40, 12), INT32_MAX);
}

TEST(FileScanner, ReadErrorStillReportsTheBlocksBeforeIt) {
  ScratchDir dir;
  std::vector<uint8_t> bytes = CleanBytes(3 << 20);
  Plant(bytes, 0, 4);
  Plant(bytes, (1 << 20) + 4096, 4);   // second chunk, before the bad spot
  Plant(bytes, (1 << 20) + 40960, 4);  // behind it
  WriteFile(dir / "f.bin", bytes);
  // The fault at 1 MiB + 10000 lies in the block starting at 1 MiB + 8192, so counting stops
  // there. The hits at 0 and 1 MiB + 4096 are reported; the one at 1 MiB + 40960 is not.
  FaultyFiles faulty((1 << 20) + 10000);
  platform::SetFilesForTesting(&faulty);
  RecordingSink sink;
  std::atomic<int64_t> counted{0};
  const int64_t r = ScanFile(dir / "f.bin", ScanSettings{4, Mode1}, nullptr, &sink, &counted);
  // The normal layer is put back before any assertion, because a failing ASSERT would return early
  // and leave FaultyFiles in place for later tests.
  platform::SetFilesForTesting(nullptr);
  EXPECT_EQ(r, OpenOrReadFailed);
  ASSERT_EQ(sink.hits.size(), 2u);
  EXPECT_EQ(sink.hits[1].position, (1 << 20) + 4096);
  EXPECT_EQ(counted.load(), (1 << 20) + 8192);  // the blocks before the bad one
}

TEST(FileScanner, SparseFileBeyond4GiB) {
  ScratchDir dir;
  const std::string path = dir / "sparse.bin";
  // The file is 5 GiB with the signature just past 4 GiB, so an offset wider than 32 bits must
  // come back whole.
  const int64_t size = int64_t{5} << 30;
  const int64_t at = (int64_t{4} << 30) + 2048 * 3 + 8;
  WriteFile(path, {});
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    // The signature bytes are written straight from SignatureTable into the sparse file, since the
    // file is never held in memory.
    file.write(reinterpret_cast<const char*>(SignatureTable[4 + 8]), 12);
    ASSERT_TRUE(file.good());
  }
  RecordingSink sink;
  EXPECT_EQ(ScanFile(path, ScanSettings{4, Mode1 | Mode2XA}, nullptr, &sink, nullptr), ReachedEnd);
  ASSERT_EQ(sink.hits.size(), 1u);
  EXPECT_EQ(sink.hits[0].position, at);
  EXPECT_EQ(sink.hits[0].mode, Mode1);
}

}  // namespace
