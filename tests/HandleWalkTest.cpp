// The walk reads what it listed: through the folders it holds, at any depth, and
// never through a path that now leads somewhere else.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "HostileSupport.h"
#include "TestSupport.h"
#include "cli/TerminalView.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::vector<uint8_t> WithFind() {
  std::vector<uint8_t> bytes = CleanBytes(4096);
  Plant(bytes, 2052, 8);
  return bytes;
}

bool AnyWarning(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.find("Warning") != std::string::npos) return true;
  return false;
}

std::vector<std::string> Scan(const std::string& path, HookView& view) {
  const int handles = OpenHandles();
  RunScan(path, ScanSettings{4, Mode1 | Mode2XA}, view, nullptr, nullptr);
  EXPECT_EQ(OpenHandles(), handles) << "the scan kept handles open";
  return view.Lines();
}

TEST(HandleWalk, ATreeSwappedForALinkMidScanIsStillReadAsListed) {
  // DIR is renamed and a link to OTHER, whose files all hold signatures, takes
  // its name while the walk is inside DIR/a/1.bin. Nothing of OTHER may be read.
  ScratchDir root;
  for (const char* tree : {"dir", "other"}) {
    const std::string top = root / tree;
    fs::create_directories(top + "/a/b");
    for (const char* name : {"a/1.bin", "a/2.bin", "a/b/3.bin", "4.bin"})
      WriteFile(top + "/" + name, std::string(tree) == "other" ? WithFind() : CleanBytes(4096));
  }
  HookedFiles files;
  bool swapped = false;
  files.beforeOpen = [&](const std::string& path) {
    if (swapped || path != root / "dir/a/1.bin") return;
    swapped = true;
    fs::rename(root / "dir", root / "dir.old");
    fs::create_directory_symlink(root / "other", root / "dir");
  };
  HookView view;
  const std::vector<std::string> lines = Scan(root / "dir/*", view);
  EXPECT_TRUE(swapped);
  EXPECT_FALSE(AnyWarning(lines));
  EXPECT_EQ(lines, (std::vector<std::string>{OkLine(root / "dir/4.bin"), OkLine(root / "dir/a/1.bin"),
                                             OkLine(root / "dir/a/2.bin"),
                                             OkLine(root / "dir/a/b/3.bin")}));
}

TEST(HandleWalk, AParentThatCannotBeHadAgainIsReportedNotReplaced) {
  // Deeper than the handles the walk keeps, so climbing back must reopen the
  // folders above. When one of them has been replaced by another folder of the
  // same name, its remaining entries get one folder line; the stranger's files,
  // all with signatures, are never read.
  ScratchDir root;
  std::string deep = root / "t";
  std::vector<std::string> levels;
  for (int i = 0; i < 14; ++i) {
    deep += "/d" + std::to_string(i);
    levels.push_back(deep);
  }
  fs::create_directories(deep);
  Touch(deep + "/bottom.bin");
  Touch(levels[1] + "/z.bin");  // listed after d2, so read after the climb back
  Touch(root / "t/zz.bin");
  HookedFiles files;
  bool replaced = false;
  files.beforeOpen = [&](const std::string& path) {
    if (replaced || path != deep + "/bottom.bin") return;
    replaced = true;
    // The walk's branch leaves d1, d1 leaves the tree, and a stranger takes its
    // name: neither ".." nor the names from above lead back to the d1 listed.
    fs::rename(levels[2], root / "moved");
    fs::rename(levels[1], root / "d1-old");
    fs::create_directories(levels[1] + "/d2");
    WriteFile(levels[1] + "/z.bin", WithFind());
  };
  HookView view;
  const std::vector<std::string> lines = Scan(root / "t/*", view);
  EXPECT_TRUE(replaced);
  EXPECT_FALSE(AnyWarning(lines));
  EXPECT_EQ(lines, (std::vector<std::string>{OkLine(deep + "/bottom.bin"),
                                             UnreadableFolderLine(levels[1]),
                                             OkLine(root / "t/zz.bin")}));
}

TEST(HandleWalk, AParentMovedAsAWholeIsFoundAgainThroughItsChild) {
  // The folders above move together with the walk's folder: ".." still leads to
  // the folder that was listed, which is read on under the names it had.
  ScratchDir root;
  std::string deep = root / "t";
  for (int i = 0; i < 14; ++i) deep += "/d" + std::to_string(i);
  fs::create_directories(deep);
  Touch(deep + "/bottom.bin");
  Touch(root / "t/d0/z.bin");
  HookedFiles files;
  files.beforeOpen = [&](const std::string& path) {
    if (path == deep + "/bottom.bin") fs::rename(root / "t/d0", root / "elsewhere");
  };
  HookView view;
  EXPECT_EQ(Scan(root / "t/*", view),
            (std::vector<std::string>{OkLine(deep + "/bottom.bin"), OkLine(root / "t/d0/z.bin")}));
}

TEST(HandleWalk, ANameThatExistsIsThatFileAloneWhateverItHolds) {
  // "a?.bin" and "*" are names here, not masks; only a name that names nothing
  // is taken as a mask.
  ScratchDir dir;
  WriteFile(dir / "a?.bin", CleanBytes(4096));
  WriteFile(dir / "ab.bin", WithFind());
  WriteFile(dir / "*", CleanBytes(100));
  struct Case {
    std::string path;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {dir / "a?.bin", {OkLine(dir / "a?.bin")}},
      {dir / "*", {OkLine(dir / "*")}},
      {dir / "a[?].bin", {}},  // names nothing: a mask, and it matches nothing
      {dir / "x?.bin", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HookView view;
    EXPECT_EQ(Scan(c.path, view), c.lines);
  }
  // The same through the command line, file arguments one by one; the folder
  // named as a folder is still every entry of it, "*" among them.
  const ChildRun run = RunScannerChild(VELTRANE_SCAN, {"a?.bin", "*"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, OkLine(dir / "a?.bin") + "\n" + OkLine(dir / "*") + "\n");
  const ChildRun whole = RunScannerChild(VELTRANE_SCAN, {dir.path()}, dir.path());
  EXPECT_EQ(whole.status, 1) << whole.err;
  EXPECT_EQ(whole.out, OkLine(dir / "*") + "\n" + OkLine(dir / "a?.bin") + "\n" +
                           SignatureLine(2052, dir / "ab.bin", Mode1) + "\n");
}

TEST(HandleWalk, AFullDiskEndsTheScanWithinOneBufferOfLines) {
  // Every line goes to /dev/full; the scan must stop at the first failed write
  // instead of reading on through a tree nobody will hear about.
  ScratchDir dir;
  const std::vector<std::string> made = EmptyFiles(dir.path(), 5000);
  ASSERT_EQ(made.size(), 5000u);
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::atomic<bool> stop{false};
  size_t opened = 0;
  {
    HookedFiles files;
    files.beforeOpen = [&](const std::string&) { ++opened; };
    TerminalView view(full, nullptr, false, &stop);
    RunScan(dir / "*", ScanSettings{1, Mode1 | Mode2XA}, view, nullptr, &stop);
    view.Finish();
    EXPECT_TRUE(view.WriteFailed());
  }
  std::fclose(full);
  EXPECT_TRUE(stop.load());
  // One buffer holds far fewer than a thousand of these lines.
  EXPECT_LT(opened, 1000u);
}

}  // namespace
