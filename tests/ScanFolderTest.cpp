/*
 * Runs the folder walker and the whole scan job on real files in a scratch folder, then compares
 * the lines a RecordingView collects with texts built by the result-line helpers. In each expected
 * list, a folder's entries appear sorted by name, with a subfolder's files at the subfolder's
 * place. The cases cover unreadable files, the signature cap, which folders a mask enters, links,
 * very deep paths, odd name bytes and a job's view events.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "RecordingView.h"
#include "TestSupport.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Plants count signatures 16 bytes apart from offset 0, with 4096 bytes to spare after the last.
// WithSignatures(3) is 4144 bytes with signatures at 0, 16 and 32.
std::vector<uint8_t> WithSignatures(int count) {
  std::vector<uint8_t> bytes = CleanBytes(static_cast<size_t>(count) * 16 + 4096);
  for (int k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(k) * 16;
    Plant(bytes, at, 4 + static_cast<int>(at % 2048));
  }
  return bytes;
}

std::string Ok(const ScratchDir& d, const std::string& n) { return OkLine(d / n); }

class Walker : public ::testing::Test {
 protected:
  // Checks, before CwdScope restores the working folder, that the walker has returned to it on its
  // own.
  std::vector<std::string> Scan(const std::string& mask, ModeMask modes = Mode1 | Mode2XA) {
    RecordingView view;
    {
      CwdScope cwd(dir.path());
      ScanFolder(mask, FileScanShared{ScanSettings{4, modes}, nullptr, nullptr}, &view);
      EXPECT_EQ(fs::current_path(), dir.path()) << "the walker must come back";
    }
    return view.Lines();
  }
  ScratchDir dir;
};

// These are the exact texts, including the double space before "in" and the "Mode 2/ XA" spelling.
// '%' sequences in names come out literally.
TEST(ResultLines, ExactTexts) {
  EXPECT_EQ(SignatureLine(2052, "/img/bad.bin", Mode1),
            "Warning! Sync signature was found at position 2052  in file \"/img/bad.bin\". Mode: Mode 1");
  EXPECT_EQ(SignatureLine(4100, "/img/bad.bin", Mode2XA),
            "Warning! Sync signature was found at position 4100  in file \"/img/bad.bin\". Mode: Mode 2/ XA");
  EXPECT_EQ(TooManySignaturesLine("/a %s%d.bin"),
            "Warning! More than 100 sync signatures was found in file \"/a %s%d.bin\".");
  EXPECT_EQ(OkLine("/img/%s.bin"), "File \"/img/%s.bin\": OK");
  EXPECT_EQ(UnreadableFileLine("/img/locked.bin"), "Couldn't open or read file \"/img/locked.bin\"");
  EXPECT_EQ(UnreadableFolderLine("/img"), "Couldn't open folder \"/img\"");
}

// A dangling link is reported unreadable, while the FIFO and the 5-byte file are listed OK like
// the clean one.
TEST_F(Walker, CleanTinyAndUnreadableFiles) {
  WriteFile(dir / "clean.bin", CleanBytes(5000));
  WriteFile(dir / "tiny.bin", CleanBytes(5));
  fs::create_symlink(dir / "nowhere", dir / "dangling.bin");
  ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
  EXPECT_EQ(Scan("*"), (std::vector<std::string>{Ok(dir, "clean.bin"),
                                                 UnreadableFileLine(dir / "dangling.bin"),
                                                 Ok(dir, "fifo.bin"), Ok(dir, "tiny.bin")}));
}

// 150 signatures yield 100 lines and the cap line. many.bin sorts before three.bin, so three.bin's
// lines start at index 101, for 104 lines in all.
TEST_F(Walker, SignaturesAreListedAndCapped) {
  WriteFile(dir / "three.bin", WithSignatures(3));
  WriteFile(dir / "many.bin", WithSignatures(150));
  const std::vector<std::string> lines = Scan("*", Mode1);
  ASSERT_EQ(lines.size(), 101u + 3u);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(lines[k], SignatureLine(16 * k, dir / "many.bin", Mode1));
  EXPECT_EQ(lines[100], TooManySignaturesLine(dir / "many.bin"));
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(lines[101 + k], SignatureLine(16 * k, dir / "three.bin", Mode1));
}

// The mask filters folders as well as files: "*.bin" enters old.bin but not sub. Folders starting
// with '.' are skipped even under "*", while a file like .e.bin is scanned.
TEST_F(Walker, WhichFoldersAreEntered) {
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "old.bin");
  fs::create_directories(dir / ".cache");
  WriteFile(dir / "a.bin", CleanBytes(100));
  WriteFile(dir / "sub/b.bin", CleanBytes(100));
  WriteFile(dir / "old.bin/c.bin", CleanBytes(100));
  WriteFile(dir / ".cache/d.bin", CleanBytes(100));
  WriteFile(dir / "sub/.e.bin", CleanBytes(100));
  EXPECT_EQ(Scan("*.bin"), (std::vector<std::string>{Ok(dir, "a.bin"), Ok(dir, "old.bin/c.bin")}));
  EXPECT_EQ(Scan("*"), (std::vector<std::string>{Ok(dir, "a.bin"), Ok(dir, "old.bin/c.bin"),
                                                 Ok(dir, "sub/.e.bin"), Ok(dir, "sub/b.bin")}));
  EXPECT_TRUE(Scan("").empty());
}

// Links to folders, including those to the parent and to /, are skipped, so the walk cannot loop.
// A link to a file is scanned under the link's own path.
TEST_F(Walker, LinksToFoldersAreNotEnteredLinksToFilesAre) {
  fs::create_directories(dir / "real");
  WriteFile(dir / "real/f.bin", CleanBytes(100));
  fs::create_directory_symlink(dir / "real", dir / "link");
  fs::create_directory_symlink("..", dir / "real/up");
  fs::create_directory_symlink("/", dir / "root");
  fs::create_symlink(dir / "real/f.bin", dir / "filelink.bin");
  EXPECT_EQ(Scan("*"), (std::vector<std::string>{Ok(dir, "filelink.bin"), Ok(dir, "real/f.bin")}));
}

// 22 levels of 200 bytes make a path over 4400 bytes long, yet the line still carries it whole.
// Because 'd' sorts before 'x', that line comes first.
TEST_F(Walker, FoldersPastThePathLimitAreWalked) {
  fs::create_directories(dir / "sub");
  WriteFile(dir / "sub/x.bin", CleanBytes(100));
  std::string deep = dir / "sub";
  {
    // Too long a path for any call to name whole; built one level at a time.
    CwdScope cwd(dir.path() / "sub");
    const std::string level(200, 'd');
    for (int i = 0; i < 22; ++i) {
      ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
      ASSERT_EQ(::chdir(level.c_str()), 0);
      deep += "/" + level;
    }
    WriteFile("y.bin", CleanBytes(100));
  }
  EXPECT_EQ(Scan("*"), (std::vector<std::string>{OkLine(deep + "/y.bin"), Ok(dir, "sub/x.bin")}));
}

// Quotes, '%s', the bytes 0xFF 0xFE and a newline reach the line unchanged.
TEST_F(Walker, NamesAreKeptAsBytes) {
  const std::string odd = std::string("a %s \"q\" \xff\xfe\n.bin");
  WriteFile(dir / odd, CleanBytes(100));
  EXPECT_EQ(Scan("*"), std::vector<std::string>{Ok(dir, odd)});
}

class Job : public Walker {};

// Both an absolute mask run from elsewhere and a bare name run inside the folder report the full
// path. The view is cleared first, set idle near the end, and its file name is emptied last.
TEST_F(Job, RunScanInAFolderAndBareName) {
  WriteFile(dir / "a.bin", CleanBytes(100));
  CwdScope cwd(fs::temp_directory_path());
  RecordingView view;
  RunScan(dir / "*", ScanSettings{1, 3}, view, nullptr, nullptr);
  EXPECT_EQ(view.Lines(), std::vector<std::string>{Ok(dir, "a.bin")});
  const std::vector<std::string> events = view.Events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], "clear");
  EXPECT_EQ(events[events.size() - 2], "look:idle");
  EXPECT_EQ(events.back(), "file:");

  RecordingView bare;
  CwdScope inside(dir.path());
  RunScan("a.bin", ScanSettings{1, 3}, bare, nullptr, nullptr);
  EXPECT_EQ(bare.Lines(), std::vector<std::string>{Ok(dir, "a.bin")});
}

// A folder part that does not exist ends the run unentered, with exactly one unreadable-folder
// line.
TEST_F(Job, FolderPartThatCannotBeEnteredGivesOneLine) {
  WriteFile(dir / "a.bin", CleanBytes(100));
  CwdScope cwd(dir.path());
  RecordingView view;
  EXPECT_FALSE(RunScan("/no/such/folder/*", ScanSettings{1, 3}, view, nullptr, nullptr).entered);
  EXPECT_EQ(view.Lines(), std::vector<std::string>{"Couldn't open folder \"/no/such/folder\""});
}

}  // namespace
