// A tree's small files, opened and read a batch at a time (on an io_uring where
// Linux gives one), give the lines and byte count of files opened one by one,
// and keep the open's guards.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <map>
#include <string>

#include "RecordingView.h"
#include "TestSupport.h"
#include "job/FileSplit.h"
#include "job/ScanJob.h"
#include "job/ScanPool.h"
#include "platform/FileLayer.h"
#include "platform/posix/FileRing.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The system's layer, with a look at each batch before and after it is opened.
class AheadWatch : public platform::FileLayer {
 public:
  std::function<void()> beforeBatch;  // once, before the first batch
  std::function<void(platform::AheadFile&)> afterOpen;
  std::atomic<int> readAhead{0};  // files whose bytes came with the open
  std::atomic<int> batched{0};

  platform::FileHandle Open(const platform::FileRef& f, int64_t& size) override {
    const platform::FileHandle h = real_.Open(f, size);
    std::lock_guard lock(mutex_);
    if (h >= 0) names_[h] = f.name;
    return h;
  }
  int64_t ReadAt(platform::FileHandle h, void* b, int64_t n, int64_t at) override {
    {
      std::lock_guard lock(mutex_);
      if (!failing_.empty() && names_[h] == failing_ && at <= failAt_ && failAt_ < at + n) return -1;
    }
    return real_.ReadAt(h, b, n, at);
  }
  void Close(platform::FileHandle h) override {
    {
      std::lock_guard lock(mutex_);
      names_.erase(h);
    }
    real_.Close(h);
  }
  bool BatchesCalls() const override { return real_.BatchesCalls(); }
  void OpenAhead(platform::AheadFile* files, size_t count, int64_t room) override {
    std::call_once(once_, [&] {
      if (beforeBatch) beforeBatch();
    });
    real_.OpenAhead(files, count, room);
    batched += static_cast<int>(count);
    for (size_t i = 0; i < count; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (files[i].handle >= 0) names_[files[i].handle] = files[i].file->name;
      }
      if (afterOpen) afterOpen(files[i]);
      if (files[i].got != platform::NotReadAhead) ++readAhead;
    }
  }
  void CloseAll(const platform::FileHandle* handles, size_t count) override {
    {
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < count; ++i) names_.erase(handles[i]);
    }
    real_.CloseAll(handles, count);
  }
  // Fails every read of the file `name` that touches `at`, as a bad spot on the disk would.
  void FailReads(const std::string& name, int64_t at) {
    std::lock_guard lock(mutex_);
    failing_ = name;
    failAt_ = at;
  }

 private:
  platform::FileLayer& real_ = platform::SystemFiles();
  std::once_flag once_;
  std::mutex mutex_;
  std::map<platform::FileHandle, std::string> names_;
  std::string failing_;
  int64_t failAt_ = 0;
};

// Puts the batched calls back whatever a test did to them.
struct BatchedCalls {
  explicit BatchedCalls(bool allowed) { platform::AllowBatchedCallsForTesting(allowed); }
  ~BatchedCalls() { platform::AllowBatchedCallsForTesting(true); }
  BatchedCalls(const BatchedCalls&) = delete;
  BatchedCalls& operator=(const BatchedCalls&) = delete;
};

struct Scanned {
  std::vector<std::string> lines;
  int64_t bytes = 0;
  int batched = 0;
  int readAhead = 0;
};

// Scans `dir` with two workers, or on one thread (no batches) with `jobs` 1.
Scanned ScanTree(const fs::path& dir, int jobs, bool ring, AheadWatch& watch) {
  BatchedCalls calls(ring);
  FilesInPlace in(watch);
  RecordingView view;
  const ScanRun run = RunScan((dir / "*").string(), ScanSettings{1, Mode1 | Mode2XA}, view, nullptr, nullptr, jobs);
  return {view.Lines(), run.bytesRead, watch.batched.load(), watch.readAhead.load()};
}

// A file of `size` zero bytes with a Mode 1 signature at each of `at`.
std::vector<uint8_t> FileWith(size_t size, std::initializer_list<size_t> at) {
  std::vector<uint8_t> bytes = CleanBytes(size);
  for (size_t a : at) Plant(bytes, a, 4 + static_cast<int>(a % 2048));
  return bytes;
}

constexpr size_t Room = static_cast<size_t>(ReadAheadRoom);

struct FileCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

// Sizes on either side of every edge the batched reads have: the room they
// read, the block, the least a signature needs; finds at both ends (a find
// never crosses a block, so the last is where the last whole block ends).
std::vector<FileCase> EdgeFiles() {
  std::vector<FileCase> files = {
      {"empty", {}},
      {"one", FileWith(1, {})},
      {"eleven", CleanBytes(11)},
      {"twelve", FileWith(12, {0})},
      {"block", FileWith(2048, {0, 2048 - 12})},
      {"block-plus-one", FileWith(2049, {2049 - 12})},
      {"room-less-one", FileWith(Room - 1, {Room - 1 - 12})},
      {"room", FileWith(Room, {Room - 12})},
      {"room-plus-one", FileWith(Room + 1, {Room - 12})},
      {"three-rooms", FileWith(3 * Room + 5, {1, 3 * Room - 12})},
  };
  std::vector<uint8_t> many = CleanBytes(4096);
  for (size_t at = 0; at + 12 <= many.size(); at += 16) Plant(many, at, 4 + static_cast<int>(at % 2048));
  files.push_back({"many-finds", many});  // the 101st find ends it
  return files;
}

// Batches of every size and in every folder: the files of each case again
// and again, with others of no find in between.
void MakeEdgeTree(const fs::path& dir) {
  const std::vector<FileCase> files = EdgeFiles();
  for (int folder = 0; folder < 3; ++folder) {
    const fs::path sub = dir / ("d" + std::to_string(folder));
    fs::create_directories(sub);
    for (size_t i = 0; i < files.size(); ++i) {
      WriteFile(sub / (std::string(files[i].name) + ".bin"), files[i].bytes);
      for (int k = 0; k < folder * 7 + static_cast<int>(i % 5); ++k)
        WriteFile(sub / (std::string(files[i].name) + "-" + std::to_string(k) + ".pad"), CleanBytes(100 + i));
    }
  }
  // What a batch never takes: a FIFO, links, and an unreadable file where the
  // tests do not run as root (which reads it anyway, as the plain open does).
  ::mkfifo((dir / "d1/fifo").c_str(), 0600);
  fs::create_symlink("block.bin", dir / "d1/link-to-block");
  fs::create_symlink("nowhere", dir / "d1/dangling");
  WriteFile(dir / "d2/locked.bin", FileWith(3000, {5}));
  fs::permissions(dir / "d2/locked.bin", fs::perms::none);
}

TEST(ReadAhead, BatchesGiveTheLinesAndBytesOfFilesOpenedOneByOne) {
  ScratchDir scratch;
  const fs::path dir = scratch.path();
  MakeEdgeTree(dir);
  // One file large enough to be scanned in ranges, in a batch of small ones:
  // it goes back to be opened on its own.
  WriteFile(dir / "d0/huge.bin", FileWith(static_cast<size_t>(SplitFromBytes) + 7, {3, SplitFromBytes - 5}));

  AheadWatch one, plain, ring;
  const Scanned alone = ScanTree(dir, 1, true, one);
  const Scanned unbatched = ScanTree(dir, 2, false, plain);
  const Scanned batched = ScanTree(dir, 2, true, ring);

  EXPECT_GT(alone.lines.size(), 100U);
  // The finds at the ends of the files are there to be missed.
  for (const auto& [file, at] : {std::pair{"room-less-one.bin", Room - 13}, {"room.bin", Room - 12},
                                 {"room-plus-one.bin", Room - 12}, {"three-rooms.bin", 3 * Room - 12}}) {
    const std::string find = "position " + std::to_string(at) + " ";
    EXPECT_EQ(std::count_if(alone.lines.begin(), alone.lines.end(),
                            [&](const std::string& l) {
                              return l.find(find) != std::string::npos && l.find(file) != std::string::npos;
                            }),
              3)
        << file;
  }
  EXPECT_EQ(alone.batched, 0);  // one thread opens each file as it comes
  EXPECT_EQ(unbatched.lines, alone.lines);
  EXPECT_EQ(unbatched.bytes, alone.bytes);
  EXPECT_EQ(batched.lines, alone.lines);
  EXPECT_EQ(batched.bytes, alone.bytes);
  EXPECT_EQ(unbatched.batched, 0) << "refused batches must leave each file to be opened on its own";
  if (!platform::RingWorksHere()) GTEST_SKIP() << "no io_uring in this process: only the plain calls ran";
  EXPECT_GT(batched.batched, 0);
  EXPECT_GT(batched.readAhead, 0);
}

// A file swapped for something else between the listing and the batch's open
// is met as a file opened on its own meets it: never read unless it is a
// regular file still.
TEST(ReadAhead, AnEntrySwappedBeforeTheOpenIsTurnedAwayAsByThePlainOpen) {
  struct Swap {
    const char* what;
    bool rootOnly;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Swap> swaps = {
      // O_NOFOLLOW: the link is never followed to the finds it leads to.
      {"link", false, [](const fs::path& p) { fs::create_symlink("../finds.bin", p); }},
      {"fifo", false, [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
      {"folder", false, [](const fs::path& p) { fs::create_directory(p); }},
      // A character device that reads as endless zeros: one read of it would
      // show as a file read to its end.
      {"device", true, [](const fs::path& p) { ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 5)); }},
  };
  if (!platform::RingWorksHere()) GTEST_SKIP() << "no io_uring in this process: no batches";
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.what);
    if (swap.rootOnly && ::geteuid() != 0) continue;  // only root makes device nodes
    {
      ScratchDir scratch;
      const fs::path dir = scratch.path();
      fs::create_directories(dir / "t");
      WriteFile(dir / "finds.bin", FileWith(4096, {0}));
      for (int i = 0; i < 20; ++i) WriteFile(dir / "t" / ("f" + std::to_string(10 + i)), CleanBytes(500));
      const fs::path swapped = dir / "t/f15";
      AheadWatch watch;
      watch.beforeBatch = [&] {
        fs::remove(swapped);
        swap.make(swapped);
      };
      const Scanned got = ScanTree(dir / "t", 2, true, watch);
      ASSERT_GT(got.batched, 0);
      const std::string path = (dir / "t/f15").string();
      const std::vector<std::string> expected = {ResultLine(UnreadableFileResult(path))};
      std::vector<std::string> about;
      for (const std::string& line : got.lines)
        if (line.find("f15") != std::string::npos) about.push_back(line);
      EXPECT_EQ(about, expected);
      EXPECT_EQ(got.lines.size(), 20U);
    }
  }
}

// A read that fails in a batch is read again, block by block, and reported as
// a file opened on its own reports it: the finds in front of the bad spot, then
// the file's unreadable line.
TEST(ReadAhead, AFailedReadIsReportedAsOneOnItsOwn) {
  ScratchDir scratch;
  const fs::path dir = scratch.path();
  for (int i = 0; i < 20; ++i) WriteFile(dir / ("f" + std::to_string(10 + i)), CleanBytes(500));
  WriteFile(dir / "f15", FileWith(20000, {100, 19000}));
  auto failF15 = [&](AheadWatch& watch) {
    watch.FailReads("f15", 10000);
    watch.afterOpen = [](platform::AheadFile& file) {
      // As the ring leaves a read that failed.
      if (file.file->name == "f15") file.got = platform::NotReadAhead;
    };
  };
  AheadWatch plain, ring;
  failF15(plain);
  failF15(ring);
  const Scanned unbatched = ScanTree(dir, 2, false, plain);
  const Scanned batched = ScanTree(dir, 2, true, ring);
  if (platform::RingWorksHere()) {
    EXPECT_GT(batched.batched, 0);
  }
  std::vector<std::string> about;
  for (const std::string& line : batched.lines)
    if (line.find("f15") != std::string::npos) about.push_back(line);
  ASSERT_EQ(about.size(), 2U) << ::testing::PrintToString(batched.lines);
  EXPECT_NE(about[0].find("100"), std::string::npos) << about[0];
  EXPECT_EQ(about[1], ResultLine(UnreadableFileResult((dir / "f15").string())));
  EXPECT_EQ(batched.lines, unbatched.lines);
}

// What the pool holds open stays within the handles it may have: each worker's
// batch is cut to what is left beside the workers' files and the folders.
TEST(ReadAhead, BatchesStayWithinTheFreeHandles) {
  for (long free : {4L, 10L, 40L, 70L, 90L, 100L, 200L, 1000L, 100000L}) {
    for (int jobs : {2, 3, 8}) {
      SCOPED_TRACE(std::to_string(free) + " handles, " + std::to_string(jobs) + " jobs");
      const PoolSize size = PoolSizeWithin(jobs, free);
      if (size.workers < 2) continue;
      EXPECT_GE(size.ahead, 1U);
      EXPECT_LE(static_cast<long>(size.ahead) * size.workers + static_cast<long>(size.folders), free);
    }
  }
  EXPECT_GT(PoolSizeWithin(8, 100000).ahead, 1U);
}

}  // namespace
