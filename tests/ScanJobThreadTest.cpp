#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "RecordingView.h"
#include "TestSupport.h"
#include "job/PerfMeter.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

TEST(ScanJobThread, RunsToTheEndAndClearsActiveJob) {
  CwdScope keep;
  ScratchDir dir;
  WriteFile(dir / "a.bin", CleanBytes(10000));
  auto view = std::make_shared<RecordingView>();
  auto control = TFileProcessing::Launch(dir / "*", ScanSettings{1, 3}, view);
  ASSERT_TRUE(control->WaitFor(30s));
  EXPECT_EQ(ActiveJob.load(), nullptr);
  EXPECT_EQ(view->Lines(), std::vector<std::string>{OkLine(dir / "a.bin")});
  EXPECT_EQ(view->Events().back(), "file:");
}

TEST(ScanJobThread, StopEndsTheScanWithoutAnOkLineForTheFileInHand) {
  CwdScope keep;
  ScratchDir dir;
  WriteFile(dir / "a.bin", CleanBytes(100));
  {
    // Big enough that the scan is still in it when the stop comes: a sparse file.
    std::ofstream big(dir / "b.bin", std::ios::binary);
    big.seekp((int64_t{8} << 30) - 1);
    big.put('\0');
  }
  WriteFile(dir / "c.bin", CleanBytes(100));
  auto view = std::make_shared<RecordingView>();
  auto control = TFileProcessing::Launch(dir / "*", ScanSettings{1, 3}, view);
  // Wait until the big file is being scanned, then stop.
  for (int i = 0; i < 3000 && view->Lines().empty(); ++i) std::this_thread::sleep_for(1ms);
  control->Terminate();
  ASSERT_TRUE(control->WaitFor(10s));
  EXPECT_EQ(ActiveJob.load(), nullptr);
  // The file in hand gets no line of its own, only the one that says where the scan stopped.
  EXPECT_EQ(view->Lines(), (std::vector<std::string>{
                               OkLine(dir / "a.bin"),
                               "Scan stopped before \"" + (dir / "b.bin") + "\" was checked to its end"}));
  const auto events = view->Events();
  EXPECT_EQ(events[events.size() - 2], "look:idle");
}

TEST(PerfMeterThread, ShowsAFigureWhileResumedAndNothingAfterPause) {
  auto view = std::make_shared<RecordingView>();
  auto* meter = new TPerfMeasuring(view);
  auto control = meter->Control();
  const auto counted = std::make_shared<std::atomic<int64_t>>(0);
  meter->Measure(counted);
  for (int i = 0; i < 5000; ++i) {
    *counted += 1 << 20;
    bool shown = false;
    for (const std::string& e : view->Events()) shown |= e.rfind("perf:", 0) == 0;
    if (shown) break;
    std::this_thread::sleep_for(1ms);
  }
  meter->Pause();
  bool negative = false, shown = false;
  for (const std::string& e : view->Events()) {
    shown |= e.rfind("perf:", 0) == 0;
    negative |= e.rfind("perf:-", 0) == 0;
  }
  EXPECT_TRUE(shown);
  EXPECT_FALSE(negative);
  control->Terminate();
  EXPECT_TRUE(control->WaitFor(5s));  // frees itself, even when paused
}

}  // namespace
