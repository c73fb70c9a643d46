// Files that change size while they are read, fail part-way, or pass 4 GiB.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "HostileSupport.h"
#include "TestSupport.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"

namespace {

using namespace testing_support;

constexpr int64_t MiB = int64_t{1} << 20;
constexpr int64_t GiB = int64_t{1} << 30;

// A Mode 1 or Mode 2 XA signature at file offset `at`, tested with step 4.
void PlantAt(int fd, int64_t at, int32_t mode) {
  const int entry = static_cast<int>(at % BlockSize) + ScrambleOffset(mode);
  ASSERT_EQ(::pwrite(fd, SignatureTable[entry], SyncLength, at), SyncLength);
}

// A zero-filled (sparse) file of `size` bytes with signatures at the given places.
void MakeFile(const std::string& path, int64_t size,
              const std::vector<std::pair<int64_t, int32_t>>& finds) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  for (const auto& [at, mode] : finds) PlantAt(fd, at, mode);
  ::close(fd);
}

std::vector<std::string> Scan(const std::string& path, HookView& view, int64_t* bytesRead = nullptr) {
  CwdScope keep;
  const int handles = OpenHandles();
  const ScanRun run = RunScan(path, ScanSettings{4, Mode1 | Mode2XA}, view, nullptr, nullptr);
  if (bytesRead != nullptr) *bytesRead = run.bytesRead;
  EXPECT_EQ(OpenHandles(), handles) << "the scan kept handles open";
  return view.Lines();
}

TEST(HostileFile, ShrinkingOrGrowingWhileRead) {
  // The size is taken at the open; a shrunk file ends at its short read, a grown
  // one is read on until one. The gauge is handed the plain percentage, above
  // 100 for a grown file, and clamps it itself.
  struct Case {
    const char* what;
    int64_t size;
    std::vector<std::pair<int64_t, int32_t>> finds;
    std::function<void(int fd)> change;  // done just before the first read
    std::vector<std::pair<int64_t, int32_t>> reported;  // the finds listed, in order
    int32_t lastProgress;
  };
  const Case cases[] = {
      {"cut short mid-block", 3 * MiB, {{2052, Mode1}, {2 * MiB + 4, Mode1}},
       [](int fd) { ASSERT_EQ(::ftruncate(fd, MiB + 1000), 0); }, {{2052, Mode1}}, ProgressPercent(MiB + 1000, 3 * MiB)},
      {"cut short at a chunk's end", 3 * MiB, {{2052, Mode1}, {2 * MiB + 4, Mode1}},
       [](int fd) { ASSERT_EQ(::ftruncate(fd, MiB), 0); }, {{2052, Mode1}}, ProgressPercent(MiB, 3 * MiB)},
      {"emptied", 3 * MiB, {{2052, Mode1}}, [](int fd) { ASSERT_EQ(::ftruncate(fd, 0), 0); }, {}, 0},
      {"grown", MiB + MiB / 2, {{2052, Mode2XA}},
       [](int fd) {
         ASSERT_EQ(::ftruncate(fd, 4 * MiB + 100), 0);
         PlantAt(fd, 3 * MiB + 8, Mode1);
         PlantAt(fd, 4 * MiB + 80, Mode2XA);  // in the last, partial block
       },
       {{2052, Mode2XA}, {3 * MiB + 8, Mode1}, {4 * MiB + 80, Mode2XA}},
       ProgressPercent(4 * MiB + 100, MiB + MiB / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "f.bin";
    MakeFile(path, c.size, c.finds);
    Touch(dir / "g.bin");
    HookedFiles files;
    bool changed = false;
    files.beforeRead = [&](const std::string& p, int64_t, int64_t) {
      if (p != path || changed) return true;
      changed = true;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      c.change(fd);
      ::close(fd);
      return true;
    };
    HookView view;
    std::string current;
    std::vector<int32_t> progress;  // this file's
    view.onFile = [&](const std::string& p) { current = p; };
    view.onProgress = [&](int32_t percent) {
      if (current == path) progress.push_back(percent);
    };
    const std::vector<std::string> lines = Scan(dir / "*", view);
    EXPECT_TRUE(changed);
    std::vector<std::string> expected;
    for (const auto& [at, mode] : c.reported) expected.push_back(SignatureLine(at, path, mode));
    if (c.reported.empty()) expected.push_back(OkLine(path));
    expected.push_back(OkLine(dir / "g.bin"));  // and the walk goes on
    EXPECT_EQ(lines, expected);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), c.lastProgress);
  }
}

TEST(HostileFile, ReadErrorPartWay) {
  // The finds in front of the bad spot are listed, then the file's unreadable
  // line; the walk goes on with the next file.
  const std::vector<std::pair<int64_t, int32_t>> finds = {
      {2052, Mode1}, {MiB + 4096 + 40, Mode2XA}, {2 * MiB + 8, Mode1}};
  struct Case {
    const char* what;
    int64_t bad;
    bool once;  // the error goes away when the spot is read again
    size_t listed;
    bool unreadable;
  };
  const Case cases[] = {
      {"at the first byte", 0, false, 0, true},
      {"in the block of the first find", 2060, false, 0, true},
      {"in the second chunk, between finds", MiB + 10000, false, 2, true},
      {"in the last byte", 3 * MiB - 1, false, 3, true},
      {"only on the first try", MiB + 10000, true, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "f.bin";
    MakeFile(path, 3 * MiB, finds);
    Touch(dir / "g.bin");
    HookedFiles files;
    int failures = 0;
    files.beforeRead = [&](const std::string& p, int64_t offset, int64_t count) {
      const bool hit = p == path && offset <= c.bad && c.bad < offset + count;
      if (!hit || (c.once && failures > 0)) return true;
      ++failures;
      return false;
    };
    HookView view;
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.listed; ++i)
      expected.push_back(SignatureLine(finds[i].first, path, finds[i].second));
    if (c.unreadable) expected.push_back(UnreadableFileLine(path));
    expected.push_back(OkLine(dir / "g.bin"));
    EXPECT_EQ(Scan(dir / "*", view), expected);
    EXPECT_GT(failures, 0);
  }
}

TEST(HostileFile, FiveGiBSparseFileWithFindsAroundFourGiB) {
  // Offsets past 2 and 4 GiB must come out whole, in both modes, up to the very
  // last place a signature fits.
  const std::vector<std::pair<int64_t, int32_t>> finds = {
      {2052, Mode1},
      {2 * GiB + 8, Mode2XA},
      {4 * GiB - BlockSize + 40, Mode2XA},
      {4 * GiB, Mode1},
      {4 * GiB + 2052, Mode2XA},
      {5 * GiB - BlockSize + BlockSize - SyncLength, Mode1},
  };
  ScratchDir dir;
  const std::string path = dir / "big.bin";
  MakeFile(path, 5 * GiB, finds);
  HookView view;
  int64_t counted = 0;
  std::vector<std::string> expected;
  for (const auto& [at, mode] : finds) expected.push_back(SignatureLine(at, path, mode));
  EXPECT_EQ(Scan(path, view, &counted), expected);
  EXPECT_EQ(counted, 5 * GiB);
  EXPECT_EQ(view.Progress().back(), 100);
}

}  // namespace
