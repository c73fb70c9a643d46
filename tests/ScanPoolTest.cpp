// Files scanned by several workers give exactly the lines of the sequential
// scan, in the same order, and a stop leaves no verdict for any file in hand.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "RecordingView.h"
#include "TestSupport.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"
#include "platform/FileLayer.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Signatures every 16 bytes in Mode 1: `count` of them, at tested positions.
std::vector<uint8_t> WithSignatures(size_t size, int count) {
  std::vector<uint8_t> bytes = CleanBytes(size);
  for (int k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(k) * 16;
    Plant(bytes, at, 4 + static_cast<int>(at % 2048));
  }
  return bytes;
}

// A tree with everything a scan meets: big files that finish after the small
// ones behind them, files with finds and with more than 100, unreadable files,
// links, FIFOs, a socket, dot-folders, odd names and folders in between.
void MakeZoo(const ScratchDir& dir) {
  fs::create_directories(dir / "sub/deeper/deepest");
  fs::create_directories(dir / ".hidden");
  fs::create_directories(dir / "empty");
  WriteFile(dir / "a-big.bin", WithSignatures(12 << 20, 3));  // slow, and first
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(100 + i) + ".bin";
    WriteFile(dir / name, i % 7 == 0 ? WithSignatures(4096 + i, i % 3 + 1) : CleanBytes(static_cast<size_t>(i) * 100));
    WriteFile(dir / ("sub/" + name), i % 5 == 0 ? WithSignatures(8192, 2) : CleanBytes(3000));
  }
  WriteFile(dir / "sub/many.bin", WithSignatures(4096, 150));
  WriteFile(dir / "sub/deeper/middle-big.bin", WithSignatures(6 << 20, 1));
  WriteFile(dir / "sub/deeper/deepest/last.bin", CleanBytes(5));
  WriteFile(dir / ".hidden/never.bin", WithSignatures(4096, 1));
  WriteFile(dir / "odd \"q\" \xff\n%s.bin", WithSignatures(4096, 1));
  fs::create_symlink(dir / "nowhere", dir / "dangling.bin");
  fs::create_symlink("f100.bin", dir / "link-to-file.bin");
  fs::create_directory_symlink("/", dir / "link-to-root");
  fs::create_symlink("loop", dir / "loop");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "sock";
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(sock);
}

std::vector<std::string> ScanWith(const std::string& path, int jobs, int step) {
  RecordingView view;
  RunScan(path, ScanSettings{step, Mode1 | Mode2XA}, view, nullptr, nullptr, jobs);
  return view.Lines();
}

TEST(ScanPool, GivesTheSequentialLinesInTheSameOrder) {
  ScratchDir dir;
  MakeZoo(dir);
  for (const std::string& path : {dir / "*", dir / "*.bin", dir / "f1?5.bin"}) {
    SCOPED_TRACE(path);
    const std::vector<std::string> sequential = ScanWith(path, 1, 1);
    ASSERT_GT(sequential.size(), 5u);
    for (int jobs : {2, 8}) EXPECT_EQ(ScanWith(path, jobs, 1), sequential) << jobs << " workers";
  }
}

TEST(ScanPool, DeepTreesKeepTheirOrderAndGiveBackEveryHandle) {
  ScratchDir dir;
  std::string deep = dir.path();
  for (int i = 0; i < 40; ++i) {
    deep += "/d" + std::to_string(i);
    fs::create_directory(deep);
    WriteFile(deep + "/a.bin", CleanBytes(static_cast<size_t>(i) * 1000));
    WriteFile(deep + "/z.bin", i % 4 == 0 ? WithSignatures(4096, 1) : CleanBytes(100));
  }
  const std::vector<std::string> sequential = ScanWith(dir / "*", 1, 4);
  ASSERT_EQ(sequential.size(), 80u);
  const auto handles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = handles();
  EXPECT_EQ(ScanWith(dir / "*", 8, 4), sequential);
  EXPECT_EQ(handles(), before);
}

// Files whose reads never end: their own bytes first, then zeros for ever, so a
// scan can be stopped with every worker inside one, past what the file holds.
class EndlessFiles : public platform::FileLayer {
 public:
  explicit EndlessFiles(std::set<std::string> names) : names_(std::move(names)), real_(platform::Files()) {
    platform::SetFilesForTesting(this);
  }
  ~EndlessFiles() override { platform::SetFilesForTesting(nullptr); }
  platform::FileHandle Open(const platform::FileRef& file, int64_t& size) override {
    const platform::FileHandle handle = real_.Open(file, size);
    if (handle >= 0 && names_.count(file.path) != 0) {
      std::lock_guard lock(mutex_);
      endless_.insert(handle);
      size = int64_t{1} << 20;  // too small to be split: each file keeps one worker busy
    }
    return handle;
  }
  int64_t ReadAt(platform::FileHandle handle, void* buffer, int64_t count, int64_t offset) override {
    const int64_t got = real_.ReadAt(handle, buffer, count, offset);
    {
      std::unique_lock lock(mutex_);
      if (endless_.count(handle) == 0 || got != 0) return got;
      if (reading_.insert(handle).second) changed_.notify_all();
    }
    std::memset(buffer, 0, static_cast<size_t>(count));
    std::this_thread::sleep_for(1ms);
    return count;
  }
  void Close(platform::FileHandle handle) override {
    {
      std::lock_guard lock(mutex_);
      endless_.erase(handle);
    }
    real_.Close(handle);
  }
  // Until `files` of them are read past their own bytes, which were matched first.
  bool WaitUntilReading(size_t files) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return reading_.size() >= files; });
  }

 private:
  std::set<std::string> names_;
  platform::FileLayer& real_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<platform::FileHandle> endless_, reading_;
};

TEST(ScanPool, AStopWithEveryWorkerBusyLeavesNoLineForAnyFileInHand) {
  ScratchDir dir;
  WriteFile(dir / "a.bin", CleanBytes(100));
  std::set<std::string> endless;
  for (const char* name : {"b1.bin", "b2.bin", "b3.bin", "b4.bin"}) {
    WriteFile(dir / name, CleanBytes(100));
    endless.insert(dir / name);
  }
  for (int i = 0; i < 20; ++i) WriteFile(dir / ("c" + std::to_string(i) + ".bin"), CleanBytes(100));
  EndlessFiles files(endless);
  std::atomic<bool> stop{false};
  RecordingView view;
  std::thread scan([&] { RunScan(dir / "*", ScanSettings{1, Mode1}, view, nullptr, &stop, 4); });
  const bool allBusy = files.WaitUntilReading(4);
  stop = true;
  scan.join();
  ASSERT_TRUE(allBusy);
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{OkLine(dir / "a.bin"), StoppedLine(dir / "b1.bin")}));
}

// What was found in the file in hand before a stop is said, as when one file at a
// time is read; the files after it are not.
TEST(ScanPool, AStoppedFileKeepsTheFindsBeforeTheStopAtAnyJobs) {
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    ScratchDir dir;
    // More than one read of the scanner: its finds are matched before the stop.
    WriteFile(dir / "b.bin", WithSignatures(300 << 10, 2));
    WriteFile(dir / "c.bin", WithSignatures(4096, 1));
    EndlessFiles files({dir / "b.bin"});
    std::atomic<bool> stop{false};
    RecordingView view;
    std::thread scan([&] { RunScan(dir / "*", ScanSettings{1, Mode1}, view, nullptr, &stop, jobs); });
    const bool pastItsBytes = files.WaitUntilReading(1);
    stop = true;
    scan.join();
    ASSERT_TRUE(pastItsBytes);
    EXPECT_EQ(view.Lines(), (std::vector<std::string>{SignatureLine(0, dir / "b.bin", Mode1),
                                                      SignatureLine(16, dir / "b.bin", Mode1),
                                                      StoppedLine(dir / "b.bin")}));
  }
}

}  // namespace
