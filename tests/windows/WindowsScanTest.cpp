// What Windows adds to a scan: names outside the ANSI code page, paths past
// MAX_PATH, files held by a writer that shares nothing, and device names.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/BlockMatcher.h"
#include "engine/SignatureTable.h"
#include "job/ScanFolder.h"
#include "results/ResultLines.h"
#include "job/ScanJob.h"
#include "results/ScanView.h"
#include "platform/FileLayer.h"
#include "platform/win32/Wide.h"

namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

// Keeps every result the scan reports and drops progress, file-name, look and timing updates.
// Lines() renders the kept results through ResultLine, so tests compare exactly the text the
// window would show.
class CaptureView : public ScanView {
 public:
  // A scan that clears the view also throws away any results captured before it.
  void ClearLines() override { results.clear(); }
  void AddResult(const ScanResult& result) override { results.push_back(result); }
  void ShowFileName(const std::string&) override {}
  void SetProgress(int32_t) override {}
  void SetScanningLook(bool) override {}
  void SetPerfText(const std::string&) override {}
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const ScanResult& r : results) lines.push_back(ResultLine(r));
    return lines;
  }
  std::vector<ScanResult> results;
};

// Deletes a folder tree depth first, skipping the "." and ".." entries. Callers pass the "\\?\"
// form so trees deeper than MAX_PATH can also be removed. Failures are ignored.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        DeleteFileW(child.c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // Runs after all children are gone, since RemoveDirectoryW only removes an empty folder.
  RemoveDirectoryW(path.c_str());
}

// A fresh folder in the temp folder; `Wide()` is its "\\?\" form, `Utf8()` the
// path as a user would type it.
class Scratch {
 public:
  // The trailing backslash from GetTempPathW is removed before names are appended. Names are tried
  // from the process id upward until CreateDirectoryW succeeds, so a folder left by another run is
  // never reused.
  Scratch() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base = temp;
    if (base.back() == L'\\') base.pop_back();
    for (unsigned n = GetCurrentProcessId();; ++n) {
      path_ = base + L"\\veltrane-test-" + std::to_wstring(n);
      if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    }
  }
  // Uses the "\\?\" form so long trees built inside the folder are removed too.
  ~Scratch() { RemoveTree(L"\\\\?\\" + path_); }
  std::wstring Wide() const { return L"\\\\?\\" + path_; }
  std::string Utf8() const { return Narrow(path_); }

 private:
  std::wstring path_;
};

// Share mode 0 and CREATE_ALWAYS replace any existing file. A failed ASSERT here returns only from
// Write, not from the test calling it.
void Write(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << Narrow(path);
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

// 4096 zero bytes, which every test expects to produce an OK result.
std::vector<uint8_t> Clean() { return std::vector<uint8_t>(4096, 0); }

// Copies the first SyncLength bytes of the Mode1 row of SignatureTable over the start of the file,
// so the scan reports a signature.
std::vector<uint8_t> WithSignature() {
  std::vector<uint8_t> bytes = Clean();
  for (int j = 0; j < SyncLength; ++j) bytes[j] = SignatureTable[ScrambleOffset(Mode1)][j];
  return bytes;
}

// Scans with step 1 and both modes, over the given number of jobs, and returns the captured
// results.
std::vector<ScanResult> Scan(const std::string& path, int jobs = 1) {
  CaptureView view;
  RunScan(path, ScanSettings{1, Mode1 | Mode2XA}, view, nullptr, nullptr, jobs);
  return view.results;
}

TEST(WindowsNames, NamesOutsideTheCodePageAreReachedAndShownAsUtf8) {
  Scratch dir;
  // "aux" and "con" are device names on Windows. They can only be created as plain files because
  // Write uses the "\\?\" form.
  const std::wstring names[] = {L"\x0416\x4e2d\xd83d\xde00.bin", L"k\x00f6ln.bin", L"aux.bin", L"con"};
  for (const std::wstring& n : names) Write(dir.Wide() + L"\\" + n, Clean());
  Write(dir.Wide() + L"\\\x03a3\x03b9.bin", WithSignature());
  // One job and two jobs must give the same lines.
  for (int jobs : {1, 2}) {
    // Scans with the plain path and a "*" mask, as a user would type them, not the "\\?\" form.
    const std::vector<ScanResult> results = Scan(dir.Utf8() + "\\*", jobs);
    const std::string top = dir.Utf8() + "\\";
    std::vector<std::string> expected = {
        ResultLine(OkResult(top + "aux.bin")), ResultLine(OkResult(top + "con")), ResultLine(OkResult(top + "k\xc3\xb6ln.bin"))};
    std::vector<std::string> lines;
    int signatures = 0;
    // Signature results are checked by path and counted; all other results must form the expected
    // list of OK lines.
    for (const ScanResult& r : results) {
      if (r.kind == ScanResult::Kind::Signature) {
        EXPECT_EQ(r.path, top + "\xce\xa3\xce\xb9.bin");
        ++signatures;
      } else {
        lines.push_back(ResultLine(r));
      }
    }
    // Added last, so the expected order is the byte order of the UTF-8 names.
    expected.push_back(ResultLine(OkResult(top + "\xd0\x96\xe4\xb8\xad\xf0\x9f\x98\x80.bin")));
    EXPECT_EQ(lines, expected) << "jobs " << jobs;
    // Only "at least one" is required; the exact number of signature results is left open.
    EXPECT_GE(signatures, 1) << "jobs " << jobs;
  }
}

TEST(WindowsPaths, TreesPastMaxPathAreWalkedAndNamedWhole) {
  Scratch dir;
  std::wstring deep = dir.Wide();
  std::string shown = dir.Utf8();
  // Each level adds 27 characters, so 12 levels add 324. The shown path passes MAX_PATH (260)
  // whatever the temp folder's length.
  for (int level = 0; level < 12; ++level) {
    deep += L"\\abcdefghijklmnopqrstuvwxyz";
    shown += "\\abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  Write(deep + L"\\deep.bin", WithSignature());
  Write(deep + L"\\clean.bin", Clean());
  ASSERT_GT(shown.size(), size_t{MAX_PATH});
  const std::vector<ScanResult> walked = Scan(dir.Utf8() + "\\*");
  ASSERT_FALSE(walked.empty());
  // Within the deepest folder, clean.bin is reported first, and the signature in deep.bin is the
  // last result.
  EXPECT_EQ(ResultLine(walked.front()), ResultLine(OkResult(shown + "\\clean.bin")));
  EXPECT_EQ(walked.back().kind, ScanResult::Kind::Signature);
  EXPECT_EQ(walked.back().path, shown + "\\deep.bin");
  // Named on its own, the same file is found by its long path too.
  EXPECT_EQ(ResultLine(Scan(shown + "\\clean.bin").at(0)), ResultLine(OkResult(shown + "\\clean.bin")));
}

TEST(WindowsSharing, AFileHeldByAWriterThatSharesNothingIsReportedUnreadable) {
  Scratch dir;
  Write(dir.Wide() + L"\\a.bin", Clean());
  Write(dir.Wide() + L"\\b.bin", Clean());
  HANDLE writer = CreateFileW((dir.Wide() + L"\\a.bin").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const std::string top = dir.Utf8() + "\\";
  const std::vector<std::string> expected = {ResultLine(UnreadableFileResult(top + "a.bin")), ResultLine(OkResult(top + "b.bin"))};
  CaptureView view;
  RunScan(dir.Utf8() + "\\*", ScanSettings{1, Mode1}, view, nullptr, nullptr, 1);
  EXPECT_EQ(view.Lines(), expected);
  CloseHandle(writer);
  // The same view is reused, so its results are emptied before the second scan, which then sees
  // a.bin as OK.
  view.results.clear();
  RunScan(dir.Utf8() + "\\*", ScanSettings{1, Mode1}, view, nullptr, nullptr, 1);
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{ResultLine(OkResult(top + "a.bin")), ResultLine(OkResult(top + "b.bin"))}));
}

TEST(WindowsFiles, DevicesAndFoldersAreNeverOpened) {
  Scratch dir;
  for (const std::string name : {"NUL", "CON", "COM1", "\\\\.\\NUL", "CONIN$"}) {
    int64_t size = -1;
    // Each device name must be refused by Open with a negative return.
    EXPECT_LT(platform::Files().Open({nullptr, {}, name, platform::EntryType::Unknown}, size), 0) << name;
  }
  int64_t size = -1;
  // A folder passed to Open must be refused as well.
  EXPECT_LT(platform::Files().Open({nullptr, {}, dir.Utf8(), platform::EntryType::Unknown}, size), 0);
}

TEST(WindowsText, EveryWideNameSurvivesTheTripThroughBytes) {
  const std::wstring names[] = {L"plain.bin", L"\x0416\x4e2d", L"\xd83d\xde00", L"lone\xd800high",
                                L"lone\xdc00low", L"\xdbff\xdfff", L"end\xd800"};
  // Round trips cover lone high and low surrogates, including one at the very end. Narrow must
  // keep them so that Widen can restore them.
  for (const std::wstring& name : names) EXPECT_EQ(Widen(Narrow(name)), name);
  struct { const char* bytes; std::wstring wide; } table[] = {
      {"\xc3\xb6", L"\x00f6"},
      {"\xf0\x9f\x98\x80", L"\xd83d\xde00"},
      {"\xed\xa0\x80", L"\xd800"},       // a lone surrogate, as the name held it
      {"a\xff" "b", L"a\xfffd" "b"},     // no character: a name that is never found
      {"\xc0\x80", L"\xfffd\xfffd"},     // overlong
  };
  // On failure, the input bytes are printed next to the mismatch.
  for (const auto& row : table) EXPECT_EQ(Widen(row.bytes), row.wide) << row.bytes;
}

}  // namespace
