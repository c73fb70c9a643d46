// Scans started from the window, end to end: the commands, the idle look after,
// Stop, and closing the window in the middle of a scan.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/BlockMatcher.h"
#include "job/PerfMeter.h"
#include "job/ScanFolder.h"
#include "tests/ExpectedLines.h"
#include "job/ScanJob.h"
#include "platform/FileLayer.h"
#include "platform/TThread.h"
#include "platform/qt/TCGauge.h"
#include "tests/ChildProcess.h"
#include "tests/TestSupport.h"

namespace {

using namespace ui_testing;
using namespace testing_support;
using namespace std::chrono_literals;

// Bytes with one signature of the given mode at `at`.
std::vector<uint8_t> WithSignature(size_t size, size_t at, int32_t mode) {
  std::vector<uint8_t> bytes = CleanBytes(size);
  Plant(bytes, at, ScrambleOffset(mode) + static_cast<int>(at % BlockSize));
  return bytes;
}

class Scan : public ::testing::Test, protected FormFixture {
 protected:
  // Presses "Check!" on the path and waits until the scan has ended and its
  // last changes have reached the window.
  void CheckAndWait(const std::string& path) {
    form->Edit->setText(QFile::decodeName(QByteArray::fromStdString(path)));
    form->Button2Click();
    ASSERT_NE(form->Job(), nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return form->Job()->Finished(); }));
    ASSERT_TRUE(ProcessUntil([&] { return form->Gauge->isHidden(); }));
  }
  std::vector<std::string> Lines() const { return form->Lines().Lines(); }
  void ExpectIdleLook() {
    EXPECT_FALSE(form->Label2->isHidden());
    EXPECT_FALSE(form->SignatureStepList->isHidden());
    EXPECT_TRUE(form->Gauge->isHidden());
    EXPECT_TRUE(form->FaleNameLabel->text().isEmpty());
    EXPECT_EQ(ActiveJob.load(), nullptr);
  }

  CwdScope keepCwd;
  ScratchDir dir;
};

TEST_F(Scan, AFolderGivesItsLinesAndTheIdleLookAfter) {
  // A folder name beyond ASCII: the path reaches the scan as the same bytes.
  const std::string root = dir / "M\xc3\xbcller";
  std::filesystem::create_directory(root);
  WriteFile(root + "/a-clean.bin", CleanBytes(10000));
  WriteFile(root + "/b-bad.bin", WithSignature(3 * BlockSize, BlockSize + 4, Mode1));
  std::filesystem::create_directory(root + "/sub");
  WriteFile(root + "/sub/c.bin", CleanBytes(5));
  std::filesystem::create_directory(root + "/.cache");
  WriteFile(root + "/.cache/d.bin", CleanBytes(5));
  AddLine(*form, "from the last scan");

  CheckAndWait(root + "/*");
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         OkLine(root + "/a-clean.bin"),
                         SignatureLine(BlockSize + 4, root + "/b-bad.bin", Mode1),
                         OkLine(root + "/sub/c.bin"),
                     }));
  ExpectIdleLook();
  EXPECT_EQ(TForm1::ListBoxLineColor(Lines()[1]), QColor(Qt::red));
}

TEST_F(Scan, StepAndModesFollowTheWindow) {
  // One Mode 1 and one Mode 2 XA signature, both at positions aligned to 4.
  std::vector<uint8_t> bytes = WithSignature(2 * BlockSize, 100, Mode1);
  Plant(bytes, BlockSize + 200, ScrambleOffset(Mode2XA) + 200);
  WriteFile(dir / "x.bin", bytes);
  const std::string file = dir / "x.bin";
  const struct {
    int stepIndex;
    bool mode1, mode2;
    int32_t step;
    std::vector<std::string> lines;
  } table[] = {
      {2, true, true, 4,
       {SignatureLine(100, file, Mode1), SignatureLine(BlockSize + 200, file, Mode2XA)}},
      {1, true, false, 2, {SignatureLine(100, file, Mode1)}},
      {0, false, true, 1, {SignatureLine(BlockSize + 200, file, Mode2XA)}},
      {2, false, false, 4, {OkLine(file)}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.stepIndex * 100 + row.mode1 * 10 + row.mode2);
    form->SignatureStepList->setCurrentIndex(row.stepIndex);
    form->CheckBoxMode1->setChecked(row.mode1);
    form->CheckBoxMode2XA->setChecked(row.mode2);
    SignatureStep = 0;
    CheckAndWait(file);
    EXPECT_EQ(SignatureStep.load(), row.step);
    EXPECT_EQ(Lines(), row.lines);
  }
}

TEST_F(Scan, AnEmptyPathStartsNothing) {
  AddLine(*form, "kept");
  form->Button2Click();
  EXPECT_EQ(form->Job(), nullptr);
  EXPECT_EQ(ActiveJob.load(), nullptr);
  EXPECT_EQ(static_cast<int>(form->Lines().Count()), 1);
}

// A file that never ends: every read succeeds at once. The first read tells the
// test that the scan is in the middle of it.
class EndlessFile : public platform::FileLayer {
 public:
  static constexpr platform::FileHandle Handle = 1 << 30;
  explicit EndlessFile(std::string name) : name_(std::move(name)), real_(platform::Files()) {
    platform::SetFilesForTesting(this);
  }
  ~EndlessFile() override { platform::SetFilesForTesting(nullptr); }

  platform::FileHandle Open(const platform::FileRef& file, int64_t& size) override {
    if (file.path != name_) return real_.Open(file, size);
    size = int64_t{1} << 40;
    return Handle;
  }
  int64_t ReadAt(platform::FileHandle handle, void* buffer, int64_t count, int64_t offset) override {
    if (handle != Handle) return real_.ReadAt(handle, buffer, count, offset);
    if (ended_) return 0;
    std::memset(buffer, 0, static_cast<size_t>(count));
    if (!reading_.exchange(true)) {
      std::lock_guard lock(mutex_);
      started_.notify_all();
    }
    return count;
  }
  void Close(platform::FileHandle handle) override {
    if (handle != Handle) real_.Close(handle);
  }
  // The file ends at the next read, and the scan with it.
  void End() { ended_ = true; }
  bool WaitUntilReading() {
    std::unique_lock lock(mutex_);
    return started_.wait_for(lock, 60s, [&] { return reading_.load(); });
  }

 private:
  std::string name_;
  platform::FileLayer& real_;
  std::atomic<bool> reading_{false};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::condition_variable started_;
};

TEST_F(Scan, CheckDuringAScanAsksAndYesStopsIt) {
  WriteFile(dir / "a.bin", CleanBytes(100));
  WriteFile(dir / "b-endless.bin", CleanBytes(1));
  EndlessFile endless(dir / "b-endless.bin");
  form->Edit->setText(QFile::decodeName(QByteArray::fromStdString(dir / "*")));
  form->Button2Click();
  const auto job = form->Job();
  ASSERT_TRUE(endless.WaitUntilReading());

  dialogs->askAnswer = false;
  form->Button2Click();
  EXPECT_EQ(dialogs->asked, QStringList{"A scan is running. Stop it?"});
  EXPECT_EQ(form->Job(), job) << "no second scan";
  EXPECT_FALSE(job->Finished());
  EXPECT_NE(ActiveJob.load(), nullptr);

  dialogs->askAnswer = true;
  form->Button2Click();
  EXPECT_EQ(dialogs->asked.size(), 2);
  ASSERT_TRUE(ProcessUntil([&] { return job->Finished(); }));
  ASSERT_TRUE(ProcessUntil([&] { return form->Gauge->isHidden(); }));
  EXPECT_EQ(form->Job(), job);
  // The lines so far stay; the file in hand was not checked to its end, and the
  // list says so, so that a saved log does not pass for a whole scan.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         OkLine(dir / "a.bin"),
                         "Scan stopped before \"" + (dir / "b-endless.bin") + "\" was checked to its end"}));
  ExpectIdleLook();
}

// The question goes away with the scan it asks about; a Yes that comes after
// the scan has ended stops nothing, not even the next scan.
TEST_F(Scan, TheStopQuestionClosesWhenTheScanEndsByItself) {
  WriteFile(dir / "a.bin", CleanBytes(100));
  for (const bool lateYes : {false, true}) {
    SCOPED_TRACE(lateYes ? "a late Yes" : "closed");
    WriteFile(dir / "b-endless.bin", CleanBytes(1));
    EndlessFile endless(dir / "b-endless.bin");
    form->Edit->setText(QFile::decodeName(QByteArray::fromStdString(dir / "*")));
    form->Button2Click();
    const auto job = form->Job();
    ASSERT_TRUE(endless.WaitUntilReading());

    dialogs->askAnswer = true;
    dialogs->answerAfterClose = lateYes;
    dialogs->whileAsking = [&] {
      endless.End();
      // Bounded, so that a question left open fails instead of hanging.
      EXPECT_TRUE(ProcessUntil([&] { return dialogs->questionClosed; }, 20s));
      EXPECT_TRUE(job->WaitFor(20s));
    };
    form->Button2Click();
    dialogs->whileAsking = nullptr;
    EXPECT_TRUE(dialogs->questionClosed);
    ASSERT_TRUE(ProcessUntil([&] { return ActiveJob.load() == nullptr; }));
    EXPECT_EQ(Lines(), (std::vector<std::string>{OkLine(dir / "a.bin"), OkLine(dir / "b-endless.bin")}));
    ExpectIdleLook();
  }
  // The next scan runs to its end.
  std::filesystem::remove(dir / "b-endless.bin");
  CheckAndWait(dir / "*");
  EXPECT_EQ(Lines(), std::vector<std::string>{OkLine(dir / "a.bin")});
}

TEST_F(Scan, ClosingTheWindowDuringAScanLeavesNoThreadBehind) {
  WriteFile(dir / "endless.bin", CleanBytes(1));
  EndlessFile endless(dir / "endless.bin");
  form->show();
  form->Edit->setText(QFile::decodeName(QByteArray::fromStdString(dir / "*")));
  form->Button2Click();
  const auto job = form->Job();
  ASSERT_TRUE(endless.WaitUntilReading());
  ASSERT_NE(PerfMeasuring, nullptr);
  const auto meter = PerfMeasuring->Control();
  const auto view = form->View();

  EXPECT_TRUE(form->close());
  EXPECT_TRUE(job->Finished());
  EXPECT_TRUE(meter->Finished());
  EXPECT_EQ(ActiveJob.load(), nullptr);
  EXPECT_EQ(PerfMeasuring, nullptr);

  // The view outlives the window and changes nothing any more.
  const int lines = static_cast<int>(form->Lines().Count());
  view->AddResult(OkResult("after close"));
  QApplication::processEvents();
  EXPECT_EQ(static_cast<int>(form->Lines().Count()), lines);
  form.reset();
  view->AddResult(OkResult("after the window is gone"));
  view->SetScanningLook(false);
  QApplication::processEvents();
}

}  // namespace

namespace {

// The command-line scanner prints, line for line, what the window's list holds
// for the same tree and settings.
TEST_F(Scan, TheCommandLineScannerPrintsTheWindowsLines) {
  std::filesystem::create_directories(dir / "tree/sub");
  std::vector<uint8_t> bytes = WithSignature(4 * BlockSize, 2 * BlockSize + 8, Mode1);
  Plant(bytes, 300, ScrambleOffset(Mode2XA) + 300);
  WriteFile(dir / "tree/bad.bin", bytes);
  WriteFile(dir / "tree/clean %s.bin", CleanBytes(3000));
  WriteFile(dir / "tree/sub/tiny.bin", CleanBytes(5));
  std::filesystem::create_symlink(dir / "nowhere", dir / "tree/dangling.bin");

  CheckAndWait((dir / "tree") + "/*");  // the window's defaults: step 4, both modes
  std::string listed;
  for (const std::string& line : Lines()) listed += line + "\n";
  ASSERT_EQ(Lines().size(), 5u);

  const ChildRun run = RunScannerChild(VELTRANE_SCAN, {"tree"}, dir.path().string());
  EXPECT_EQ(run.status, 2);  // the dangling link could not be read
  EXPECT_EQ(run.out, listed);
}

}  // namespace
