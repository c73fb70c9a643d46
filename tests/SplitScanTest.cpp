// A large file scanned in ranges by several workers gives the lines, the byte
// count and the gauge of the scan of the whole file in one go.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "RecordingView.h"
#include "TestSupport.h"
#include "job/FileSplit.h"
#include "job/ScanJob.h"
#include "platform/FileLayer.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr int64_t R = SplitRangeBytes;

struct Planted {
  int64_t at;
  int32_t mode;
};

// A file of `size` zero bytes with signatures at tested positions.
std::vector<uint8_t> BigFile(int64_t size, const std::vector<Planted>& finds) {
  std::vector<uint8_t> bytes = CleanBytes(static_cast<size_t>(size));
  for (const Planted& p : finds) {
    const auto inBlock = static_cast<int>(p.at % BlockSize);
    Plant(bytes, static_cast<size_t>(p.at), (p.mode == Mode1 ? 4 : 12) + inBlock);
  }
  return bytes;
}

// `count` Mode 1 finds from `from`, 64 bytes apart.
std::vector<Planted> FindsFrom(int64_t from, int count) {
  std::vector<Planted> finds;
  for (int k = 0; k < count; ++k) finds.push_back({from + int64_t{k} * 64, Mode1});
  return finds;
}

std::vector<Planted> Join(std::initializer_list<std::vector<Planted>> parts) {
  std::vector<Planted> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Scanned {
  std::vector<std::string> lines;
  int64_t bytes;
};

Scanned ScanWith(const std::string& path, int jobs, const std::atomic<bool>* stop = nullptr,
                 RecordingView* into = nullptr) {
  RecordingView own;
  RecordingView& view = into != nullptr ? *into : own;
  const ScanRun run = RunScan(path, ScanSettings{1, Mode1 | Mode2XA}, view, nullptr, stop, jobs);
  return {view.Lines(), run.bytesRead};
}

// The scan in ranges against the scan in one go, with small files on either
// side of the large one.
void ExpectSameAtAnyJobs(const ScratchDir& dir) {
  const Scanned sequential = ScanWith(dir / "*", 1);
  ASSERT_GE(sequential.lines.size(), 2u);
  for (int jobs : {2, 3, 8}) {
    const Scanned split = ScanWith(dir / "*", jobs);
    EXPECT_EQ(split.lines, sequential.lines) << jobs << " workers";
    EXPECT_EQ(split.bytes, sequential.bytes) << jobs << " workers";
  }
}

void WriteNeighbours(const ScratchDir& dir) {
  WriteFile(dir / "a.bin", BigFile(4096, {{2052, Mode1}}));
  WriteFile(dir / "c.bin", CleanBytes(3000));
}

TEST(SplitScan, GivesTheLinesAndBytesOfTheScanInOneGo) {
  const int64_t size = 5 * R + 3000;  // a short last block in the last range
  const struct {
    const char* what;
    std::vector<Planted> finds;
  } cases[] = {
      {"finds on either side of every range edge, both modes in one block",
       {{R - 12, Mode1}, {R, Mode1}, {R + 40, Mode2XA}, {R + 80, Mode1}, {2 * R - 2048 + 100, Mode2XA},
        {2 * R, Mode2XA}, {4 * R - 12, Mode1}, {4 * R, Mode1}, {5 * R + 2048, Mode1}}},
      {"100 finds over several ranges", Join({FindsFrom(100, 30), FindsFrom(2 * R + 8, 40), FindsFrom(4 * R + 4, 30)})},
      {"the 100th and the 101st in different ranges",
       Join({FindsFrom(100, 30), FindsFrom(2 * R + 8, 70), FindsFrom(3 * R, 1), FindsFrom(4 * R, 5)})},
      {"more than 101 in one range, and more after it", Join({FindsFrom(R + 4, 150), FindsFrom(3 * R, 5)})},
      {"101 in a range after ranges with finds", Join({FindsFrom(0, 3), FindsFrom(3 * R + 4, 101)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteNeighbours(dir);
    WriteFile(dir / "b-big.bin", BigFile(size, c.finds));
    ExpectSameAtAnyJobs(dir);
  }
}

TEST(SplitScan, AReadErrorInAMiddleRangeKeepsTheFindsBeforeIt) {
  ScratchDir dir;
  WriteNeighbours(dir);
  const int64_t bad = 2 * R + 50000;
  WriteFile(dir / "b-big.bin",
            BigFile(6 * R, Join({FindsFrom(0, 3), FindsFrom(2 * R + 4, 5), FindsFrom(bad + 4096, 5), FindsFrom(4 * R, 5)})));
  FaultyFiles faulty(bad);
  const FilesInPlace inPlace(faulty);
  ExpectSameAtAnyJobs(dir);
  const Scanned split = ScanWith(dir / "b-big.bin", 4);
  ASSERT_EQ(split.lines.size(), 3u + 5u + 1u);
  EXPECT_EQ(split.lines.back(), UnreadableFileLine(dir / "b-big.bin"));
}

// Says the file held `reported` bytes at the open, whatever it holds: a file
// that shrank or grew between the open and the reads. A read that reaches over
// `cutAt` ends there, and nothing is read from there to the end of its range,
// as if the file had been cut short just then, while the ranges further on,
// read earlier, still saw its old end.
class ResizedFiles : public platform::FileLayer {
 public:
  explicit ResizedFiles(int64_t reported, int64_t cutAt = -1) : reported_(reported), cutAt_(cutAt) {
    platform::SetFilesForTesting(this);
  }
  ~ResizedFiles() override { platform::SetFilesForTesting(nullptr); }
  platform::FileHandle Open(const platform::FileRef& f, int64_t& size) override {
    const platform::FileHandle h = real_.Open(f, size);
    if (size >= SplitRangeBytes) size = reported_;
    return h;
  }
  int64_t ReadAt(platform::FileHandle h, void* b, int64_t n, int64_t at) override {
    if (at < cutAt_ && cutAt_ < at + n) n = cutAt_ - at;
    if (cutAt_ <= at && at < (cutAt_ / R + 1) * R) return 0;
    return real_.ReadAt(h, b, n, at);
  }
  void Close(platform::FileHandle h) override { real_.Close(h); }

 private:
  platform::FileLayer& real_ = platform::Files();
  int64_t reported_;
  int64_t cutAt_;
};

TEST(SplitScan, AFileThatShrankOrGrewSinceTheOpenIsReadAsInOneGo) {
  const std::vector<Planted> finds = Join({FindsFrom(0, 2), FindsFrom(3 * R + 4, 2), FindsFrom(5 * R + 4, 2), FindsFrom(6 * R - 2048, 2)});
  const struct {
    const char* what;
    int64_t real;
    int64_t reported;
    int64_t cutAt = -1;
  } cases[] = {
      {"shrank into a middle range", 5 * R + 3000, 8 * R},
      {"shrank to a range edge", 4 * R, 8 * R + 100},
      {"cut short in a middle range after the later ones were read", 6 * R, 6 * R, 2 * R + 5000},
      {"cut short at a block edge in a middle range", 6 * R, 6 * R, 3 * R + 8192},
      {"grew past the last range", 6 * R, 4 * R + 5000},
      {"grew from a range edge", 6 * R + 7, 5 * R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteNeighbours(dir);
    std::vector<Planted> inside;
    for (const Planted& p : finds)
      if (p.at + SyncLength <= c.real) inside.push_back(p);
    WriteFile(dir / "b-big.bin", BigFile(c.real, inside));
    ResizedFiles resized(c.reported, c.cutAt);
    ExpectSameAtAnyJobs(dir);
  }
}

// Reads of one file that give zeros and never end, as slowly as a slow disk,
// and may be held back where they start in the first range.
class EndlessFile : public platform::FileLayer {
 public:
  explicit EndlessFile(std::string path, int64_t size = int64_t{1} << 40, bool holdFirstRange = false)
      : path_(std::move(path)), size_(size), holding_(holdFirstRange) {
    platform::SetFilesForTesting(this);
  }
  ~EndlessFile() override {
    Release();
    platform::SetFilesForTesting(nullptr);
  }
  platform::FileHandle Open(const platform::FileRef& file, int64_t& size) override {
    const platform::FileHandle handle = real_.Open(file, size);
    if (handle >= 0 && file.path == path_) {
      std::lock_guard lock(mutex_);
      endless_ = handle;
      size = size_;
    }
    return handle;
  }
  int64_t ReadAt(platform::FileHandle handle, void* buffer, int64_t count, int64_t offset) override {
    {
      std::unique_lock lock(mutex_);
      if (handle != endless_) return real_.ReadAt(handle, buffer, count, offset);
      readers_.insert(std::this_thread::get_id());
      if (offset >= R) ++readsPastFirst_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !holding_ || offset >= R; });
    }
    std::memset(buffer, 0, static_cast<size_t>(count));
    std::this_thread::sleep_for(1ms);
    return count;
  }
  void Close(platform::FileHandle handle) override { real_.Close(handle); }

  // Until `threads` workers read the file at once and `pastFirst` reads beyond its first range were made.
  bool WaitFor(size_t threads, int pastFirst) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return readers_.size() >= threads && readsPastFirst_ >= pastFirst; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }

 private:
  std::string path_;
  int64_t size_;
  platform::FileLayer& real_ = platform::Files();
  std::mutex mutex_;
  std::condition_variable changed_;
  platform::FileHandle endless_ = -1;
  bool holding_;
  std::set<std::thread::id> readers_;
  int readsPastFirst_ = 0;
};

TEST(SplitScan, AStopWithSeveralRangesInFlightEndsTheFileWithoutItsLines) {
  ScratchDir dir;
  WriteNeighbours(dir);
  WriteFile(dir / "b-big.bin", CleanBytes(100));
  EndlessFile endless(dir / "b-big.bin");
  std::atomic<bool> stop{false};
  Scanned scanned;
  std::thread scan([&] { scanned = ScanWith(dir / "*", 3, &stop); });
  const bool inFlight = endless.WaitFor(3, 1);
  stop = true;
  scan.join();
  ASSERT_TRUE(inFlight);
  EXPECT_EQ(scanned.lines, (std::vector<std::string>{SignatureLine(2052, dir / "a.bin", Mode1),
                                                     StoppedLine(dir / "b-big.bin")}));
}

TEST(SplitScan, TheGaugeShowsOnlyWhatIsReadWithoutGapsFromTheStart) {
  ScratchDir dir;
  WriteFile(dir / "b-big.bin", CleanBytes(100));
  // Said to be ten ranges long, so that the second range starts at 10%.
  EndlessFile endless(dir / "b-big.bin", 10 * R, true);
  std::atomic<bool> stop{false};
  RecordingView view;
  std::thread scan([&] { ScanWith(dir / "b-big.bin", 3, &stop, &view); });
  // The ranges behind the first are read while the first waits.
  const bool aheadRead = endless.WaitFor(2, 100);
  // A gauge that moves with them would be seen on the walk's next look at it.
  std::this_thread::sleep_for(300ms);
  const std::vector<std::string> whileHeld = view.Events();
  endless.Release();
  stop = true;
  scan.join();
  ASSERT_TRUE(aheadRead);
  for (const std::string& e : whileHeld) {
    if (e.rfind("progress:", 0) == 0) {
      EXPECT_EQ(e, "progress:0");
    }
  }
}

// Real files behind a file whose reads never end: other workers read them to
// their end while the first is in hand.
class SlowFirstFile : public platform::FileLayer {
 public:
  SlowFirstFile(std::string slow, std::set<std::string> behind)
      : slow_(std::move(slow)), behind_(std::move(behind)) {
    platform::SetFilesForTesting(this);
  }
  ~SlowFirstFile() override { platform::SetFilesForTesting(nullptr); }
  platform::FileHandle Open(const platform::FileRef& file, int64_t& size) override {
    const platform::FileHandle handle = real_.Open(file, size);
    std::lock_guard lock(mutex_);
    if (file.path == slow_) slowHandle_ = handle;
    if (behind_.count(file.path) != 0) behindHandles_.insert(handle);
    return handle;
  }
  int64_t ReadAt(platform::FileHandle handle, void* buffer, int64_t count, int64_t offset) override {
    {
      std::lock_guard lock(mutex_);
      if (handle != slowHandle_) return real_.ReadAt(handle, buffer, count, offset);
      // A little at a time, so that the scan makes its way through it.
      servedSlow_ += 2048;
    }
    std::memset(buffer, 0, 2048);
    std::this_thread::sleep_for(1ms);
    return 2048;
  }
  void Close(platform::FileHandle handle) override {
    {
      std::lock_guard lock(mutex_);
      if (behindHandles_.erase(handle) != 0) ++behindClosed_;
      changed_.notify_all();
    }
    real_.Close(handle);
  }
  bool WaitUntilBehindRead() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return behindClosed_ == behind_.size(); });
  }
  int64_t ServedSlow() {
    std::lock_guard lock(mutex_);
    return servedSlow_;
  }

 private:
  std::string slow_;
  std::set<std::string> behind_;
  platform::FileLayer& real_ = platform::Files();
  std::mutex mutex_;
  std::condition_variable changed_;
  platform::FileHandle slowHandle_ = -1;
  std::set<platform::FileHandle> behindHandles_;
  size_t behindClosed_ = 0;
  int64_t servedSlow_ = 0;
};

TEST(ScanPool, AfterAStopTheBytesCountOnlyFilesWithLinesAndTheOneInHand) {
  ScratchDir dir;
  WriteFile(dir / "a.bin", CleanBytes(100));
  WriteFile(dir / "b.bin", CleanBytes(12 << 20));  // fed slowly, never to its end before the stop
  std::set<std::string> behind;
  for (int i = 0; i < 8; ++i) {
    const std::string name = dir / ("c" + std::to_string(i) + ".bin");
    WriteFile(name, CleanBytes(1 << 20));
    behind.insert(name);
  }
  SlowFirstFile files(dir / "b.bin", behind);
  std::atomic<bool> stop{false};
  Scanned scanned;
  std::thread scan([&] { scanned = ScanWith(dir / "*", 2, &stop); });
  const bool behindRead = files.WaitUntilBehindRead();
  stop = true;
  scan.join();
  ASSERT_TRUE(behindRead);
  EXPECT_EQ(scanned.lines, (std::vector<std::string>{OkLine(dir / "a.bin"), StoppedLine(dir / "b.bin")}));
  // a.bin and what was checked of b.bin; none of the 8 MiB read behind it.
  EXPECT_GE(scanned.bytes, 100);
  EXPECT_LE(scanned.bytes, 100 + files.ServedSlow());
}

}  // namespace
