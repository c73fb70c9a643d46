// The line list, what the window shows of bytes, drops, and the log file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DroppedPath.h"
#include "FakeWindow.h"
#include "LineList.h"
#include "ReadableText.h"
#include "tests/TestSupport.h"
#ifdef _WIN32
#include "platform/win32/Wide.h"
#endif

namespace {

using fake::FakeWindow;
using testing_support::ReadAll;
using testing_support::ResidentKiB;
using testing_support::ScratchDir;

// The system's words for a folder that is not there.
std::string NoSuchFolderText() {
#ifdef _WIN32
  return platform::win32::ErrorText(3);  // ERROR_PATH_NOT_FOUND
#else
  // The C library's text for a missing path. The save test below looks for it inside the error
  // message it is shown.
  return "No such file or directory";
#endif
}

// Each batch is built in its own list and moved in with Append. The test then adds an empty line
// and a 3 MiB line, and the whole list must equal the vector built alongside it.
TEST(LineList, KeepsEachLinesBytesInOrderHoweverItIsAppended) {
  // Small lists are copied in, large ones adopted: both keep every byte.
  for (const size_t batch : {size_t{1}, size_t{3}, size_t{5000}}) {
    SCOPED_TRACE(batch);
    TLineList list;
    std::vector<std::string> expected;
    // With batch 3 the last pass starts at 19998 and adds 19998, 19999 and 20000, so that run
    // holds 20001 lines before the last two. Batches 1 and 5000 give exactly 20000.
    for (size_t start = 0; start < 20000; start += batch) {
      TLineList more;
      for (size_t i = start; i < start + batch; ++i) {
        std::string line = "File \"/img/\xff" + std::to_string(i) + "\": OK" + std::string(i % 7, 'x');
        more.Add(line);
        expected.push_back(line);
      }
      list.Append(std::move(more));
      // Append must leave the list it took from empty, whether it copied that list or adopted it.
      EXPECT_TRUE(more.Empty());
    }
    list.Add("");
    list.Add(std::string(3 << 20, 'L'));  // longer than a block
    expected.push_back("");
    expected.push_back(std::string(3 << 20, 'L'));
    EXPECT_EQ(list.Lines(), expected);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
  }
}

// Lines made on a scan's thread and cleared on the UI thread: the memory goes
// back to the system, not to an allocator that keeps it.
TEST(LineList, AClearedListGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine, and its shadow grows with it";
#endif
  // Resident memory is read before the list exists, so each later reading is measured as growth
  // from here.
  const long before = ResidentKiB();
  TLineList list;
  std::thread scan([&] {
    for (int b = 0; b < 100; ++b) {
      TLineList batch;
      for (int i = 0; i < 10000; ++i)
        batch.Add("Warning! Sync signature was found at position " + std::to_string(i) + " in file \"/img/f" +
                  std::to_string(b) + ".bin\". Mode: Mode 1");
      list.Append(std::move(batch));
    }
  });
  scan.join();
  const long full = ResidentKiB();
  // 100 batches of 10,000 lines make a million lines. The filled list must add more than 50 << 10
  // KiB, which is 51,200 KiB, or the test below would prove nothing.
  ASSERT_GT(full - before, 50 << 10) << "a million lines take room";
  list.Clear();
  const long cleared = ResidentKiB();
  // After Clear the growth must be under a fifth of what filling added. For example, a 100 MiB
  // rise must fall back to under 20 MiB.
  EXPECT_LT(cleared - before, (full - before) / 5) << before << " " << full << " " << cleared;
}

// Every line, the empty one included, is written as its bytes followed by CR LF. Invalid UTF-8
// bytes pass through unchanged, and an empty list writes nothing at all.
TEST(LineList, TheLogIsEachLinesBytesAndCrLf) {
  const struct {
    std::vector<std::string> lines;
    std::string bytes;
  } table[] = {
      {{}, ""},
      {{"File \"/a\": OK", "Warning! x", "Couldn't open or read file \"/c\""},
       "File \"/a\": OK\r\nWarning! x\r\nCouldn't open or read file \"/c\"\r\n"},
      {{"File \"/img/\xff\xfe\x80.bin\": OK", "\xc3"}, "File \"/img/\xff\xfe\x80.bin\": OK\r\n\xc3\r\n"},
      {{""}, "\r\n"},
  };
  for (const auto& row : table) {
    TLineList list;
    for (const std::string& line : row.lines) list.Add(line);
    std::string written;
    // The sink gets the log's bytes, in one or more pieces, and accepts each one. WriteLog must
    // then report success.
    EXPECT_TRUE(list.WriteLog([&](std::string_view bytes) {
      written += bytes;
      return true;
    }));
    EXPECT_EQ(written, row.bytes);
  }
}

TEST(Window, SaveLogReplacesTheFileAndNamesTheOneItCannotWrite) {
  ScratchDir dir;
  FakeWindow w;
  TLineList lines;
  lines.Add("short");
  w.window->AddLines(std::move(lines));
  const std::string log = dir / "log.txt";
  // The old file is 10,000 bytes long, so a save that failed to truncate it would leave a tail of
  // 'x's.
  std::ofstream(log) << std::string(10000, 'x');
#ifndef _WIN32
  ::chmod(log.c_str(), 0640);
#endif
  w.Dialogs.saveAnswer = log;
  w.window->Savelogtofile1Click();
  EXPECT_EQ(ReadAll(log), "short\r\n");
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the log keeps its permissions";
#endif
  // Exactly one entry in the folder: replacing the log leaves no temporary or backup file next to
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "left beside it";
  EXPECT_TRUE(w.Dialogs.errors.empty());

  // A path inside a folder that does not exist. Saving there must fail with one error that names
  // both the path and the system's reason.
  w.Dialogs.saveAnswer = dir / "no such folder/log.txt";
  w.window->Savelogtofile1Click();
  ASSERT_EQ(w.Dialogs.errors.size(), 1u);
  EXPECT_NE(w.Dialogs.errors[0].find(*w.Dialogs.saveAnswer), std::string::npos) << w.Dialogs.errors[0];
  EXPECT_NE(w.Dialogs.errors[0].find(NoSuchFolderText()), std::string::npos) << w.Dialogs.errors[0];

  // With no answer from the dialog nothing is written, and the error count stays at one.
  w.Dialogs.saveAnswer.reset();  // cancelled
  w.window->Savelogtofile1Click();
  EXPECT_EQ(w.Dialogs.errors.size(), 1u);
}

// ReadableText escapes every byte it rejects as an uppercase \xHH. ShownName puts one replacement
// character in place of each such byte: two for the overlong pair and four for the too-high
// sequence. Newline, tab and 0x7F are rejected as well.
TEST(ReadableText, ShowsValidUtf8AndEscapesOrReplacesTheRest) {
  const struct {
    const char* bytes;
    const char* readable;
    const char* shown;
  } table[] = {
      {"File \"/img/a.bin\": OK", "File \"/img/a.bin\": OK", "File \"/img/a.bin\": OK"},
      {"/img/M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x92\xbf", "/img/M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x92\xbf",
       "/img/M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x92\xbf"},
      {"/img/\xff.bin", "/img/\\xFF.bin", "/img/\xef\xbf\xbd.bin"},
      {"cut \xc3", "cut \\xC3", "cut \xef\xbf\xbd"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"too high \xf4\x90\x80\x80", "too high \\xF4\\x90\\x80\\x80",
       "too high \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"stray \x80z", "stray \\x80z", "stray \xef\xbf\xbdz"},
      {"line\nbreak\ttab\x7f", "line\\x0Abreak\\x09tab\\x7F", "line\xef\xbf\xbd" "break\xef\xbf\xbdtab\xef\xbf\xbd"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(ReadableText(row.bytes), row.readable) << row.bytes;
    EXPECT_EQ(ShownName(row.bytes), row.shown) << row.bytes;
  }
}

// Both windows show what this says when the mouse rests on a row.
TEST(Window, ARowsTipIsItsWholeLineReadableAndPastTheLastRowNothing) {
  FakeWindow w;
  TLineList lines;
  // Longer than 300 bytes and valid UTF-8: the tip must give the whole line unchanged, with
  // nothing cut.
  const std::string longLine = "File \"" + std::string(300, 'd') + "/M\xc3\xbcller.bin\": 2 signatures";
  lines.Add(longLine);
  lines.Add("/img/\xff.bin\tcut");
  w.window->AddLines(std::move(lines));
  const struct {
    size_t row;
    std::string tip;
  } table[] = {
      {0, longLine},
      {1, "/img/\\xFF.bin\\x09cut"},
      {2, ""},
      {size_t(-1), ""},
  };
  // Row 2 is one past the last line, and size_t(-1) is the largest index. Both must give an empty
  // tip rather than fail.
  for (const auto& row : table) EXPECT_EQ(w.window->RowTip(row.row), row.tip) << row.row;
  w.window->ClearLines();
  // Once the lines are cleared, even row 0 has no tip.
  EXPECT_EQ(w.window->RowTip(0), "");
}

TEST(DroppedPath, TakesTheFirstLocalFileAsItsBytes) {
  const struct {
    const char* uriList;
    std::optional<std::string> path;
  } table[] = {
      {"file:///img/a.bin\r\n", "/img/a.bin"},
      {"file:///img/bad-%FF%FE.bin\r\n", "/img/bad-\xff\xfe.bin"},
      {"file:///img/M%C3%BCller%20x\r\n", "/img/M\xc3\xbcller x"},
      {"file://localhost/img/a.bin", "/img/a.bin"},
      {"FILE:/img/a.bin\n", "/img/a.bin"},
      {"# a comment\r\nhttps://example.org/a.bin\r\nfile:///second\r\n", "/second"},
      {"file://elsewhere/img/a.bin\r\n", std::nullopt},
      {"file:///img/%zz\r\n", std::nullopt},
      {"file:///img/a%00b\r\n", std::nullopt},
      {"file:///img/a%F", std::nullopt},
      {"https://example.org/a.bin", std::nullopt},
      {"", std::nullopt},
  };
  // Percent escapes decode to raw bytes. An empty host or localhost is accepted and the scheme is
  // matched in any case. Comments and non-file URIs are passed over. Another host, a bad or cut
  // escape, or %00 gives no path.
  for (const auto& row : table) EXPECT_EQ(DroppedPath(row.uriList), row.path) << row.uriList;
}

}  // namespace
