// A scan stopped in the middle of a hostile case: the view comes back to its idle
// look, and the job's thread does not outlive the stop.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "HostileSupport.h"
#include "TestSupport.h"
#include "job/PerfMeter.h"
#include "job/ScanFolder.h"
#include "job/ScanJob.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the window's job over `path`, with the window's meter, stops it once the
// scan has arrived at `gate`, and checks how it ended. Returns the lines it left.
std::vector<std::string> StopAtGate(const std::string& path, const std::shared_ptr<HookView>& view,
                                    Gate& gate) {
  CwdScope keep;
  PerfMeasuring = new TPerfMeasuring(view);
  const auto meter = PerfMeasuring->Control();
  auto control = TFileProcessing::Launch(path, ScanSettings{4, Mode1 | Mode2XA}, view);
  const bool reached = gate.WaitReached(60s);
  control->Terminate();
  gate.Release();
  const bool ended = control->WaitFor(30s);
  if (!ended) std::abort();  // the job still uses this test's hooks: nothing sane to do
  PerfMeasuring = nullptr;
  meter->Terminate();
  EXPECT_TRUE(meter->WaitFor(30s)) << "the meter outlived the scan";
  EXPECT_TRUE(reached) << "the scan never came to the point to stop at";
  EXPECT_EQ(ActiveJob.load(), nullptr);
  // The meter may still have shown a last figure; the label keeps it anyway.
  std::vector<std::string> events;
  for (const std::string& e : view->Events())
    if (e.rfind("perf:", 0) != 0 || e == "perf:") events.push_back(e);
  EXPECT_GE(events.size(), 2u);
  if (events.size() >= 2) {
    EXPECT_EQ(events[events.size() - 2], "look:idle");
    EXPECT_EQ(events.back(), "file:");
  }
  return view->Lines();
}

TEST(HostileStop, InTheMiddleOfAGrowingFile) {
  ScratchDir dir;
  Touch(dir / "a.bin");
  WriteFile(dir / "f.bin", CleanBytes(3 << 20));
  Touch(dir / "z.bin");
  const std::string path = dir / "f.bin";
  Gate gate;
  HookedFiles files;
  bool grown = false;
  files.beforeRead = [&](const std::string& p, int64_t offset, int64_t) {
    if (p != path || offset < (1 << 20) || grown) return true;
    grown = true;
    EXPECT_EQ(::truncate(path.c_str(), int64_t{64} << 20), 0);
    gate.Arrive();
    return true;
  };
  auto view = std::make_shared<HookView>();
  // The window's workers scan a.bin beside f.bin; on a slow machine a.bin may
  // still be in hand when the stop comes. Either way the growing file gets no
  // line of its own, and nothing after it is listed.
  const std::vector<std::string> lines = StopAtGate(dir / "*", view, gate);
  const std::vector<std::string> afterA{OkLine(dir / "a.bin"), StoppedLine(path)};
  const std::vector<std::string> inA{StoppedLine(dir / "a.bin")};
  EXPECT_TRUE(lines == afterA || lines == inA) << ::testing::PrintToString(lines);
}

TEST(HostileStop, WhileTheFolderItIsInIsRenamed) {
  ScratchDir dir;
  fs::create_directories(dir / "m");
  fs::create_directories(dir / "p");
  for (const char* name : {"m/f1.bin", "m/f2.bin", "p/q.bin", "r.bin"}) Touch(dir / name);
  Gate gate;
  auto view = std::make_shared<HookView>();
  view->onFile = [&](const std::string& p) {
    if (p != dir / "m/f1.bin") return;
    fs::rename(dir / "m", dir / "m-moved");
    gate.Arrive();
  };
  // The files are still read through the folder the walk holds, under the names
  // they were listed with. The window's scan has workers of its own, which may
  // have read f1.bin and more before its name reached the label: the lines are
  // those of the whole scan up to a point, then, unless every file was read to
  // its end, the line that says where the scan stopped.
  std::vector<std::string> lines = StopAtGate(dir / "*", view, gate);
  const std::vector<std::string> files{dir / "m/f1.bin", dir / "m/f2.bin", dir / "p/q.bin", dir / "r.bin"};
  ASSERT_FALSE(lines.empty());
  if (lines.back().rfind("Scan stopped", 0) == 0) {
    const std::string last = lines.back();
    lines.pop_back();
    ASSERT_LT(lines.size(), files.size()) << last;
    EXPECT_TRUE(last == StoppedLine({}) || last == StoppedLine(files[lines.size()])) << last;
  }
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], OkLine(files[i]));
}

TEST(HostileStop, HalfwayThroughAHundredThousandFiles) {
  ScratchDir dir;
  constexpr int count = 100000;
  const std::vector<std::string> files = EmptyFiles(dir.path(), count);
  ASSERT_EQ(files.size(), size_t{count});
  Gate gate;
  auto view = std::make_shared<HookView>();
  int shown = 0;
  view->onFile = [&](const std::string&) {
    if (++shown == count / 2) gate.Arrive();
  };
  std::vector<std::string> lines = StopAtGate(dir / "*", view, gate);
  // The file in hand may still be finished: an empty one is read to its end at once,
  // and the workers may have finished a few files beyond the one on the label.
  // Either way the last line says where the scan stopped.
  ASSERT_FALSE(lines.empty());
  const std::string last = lines.back();
  lines.pop_back();
  EXPECT_TRUE(last == StoppedLine({}) || last == StoppedLine(files[lines.size()])) << last;
  EXPECT_GE(lines.size(), size_t{count / 2 - 1});
  EXPECT_LE(lines.size(), size_t{count / 2} + 600);  // at most a window's worth done ahead
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] != OkLine(files[i])) FAIL() << "line " << i << ": " << lines[i];
}

TEST(HostileStop, JobsThatEndAtOnceNeverOutliveTheirStart) {
  // A job can be over before the thread that started it has finished starting
  // it; that must neither touch the freed job nor leave a thread behind.
  CwdScope keep;
  for (int i = 0; i < 300; ++i) {
    auto view = std::make_shared<RecordingView>();
    auto control = TFileProcessing::Launch("/no/such/folder/*", ScanSettings{1, Mode1}, view);
    ASSERT_TRUE(control->WaitFor(30s)) << "run " << i;
    EXPECT_EQ(view->Lines(), std::vector<std::string>{UnreadableFolderLine("/no/such/folder")});
  }
  EXPECT_EQ(ActiveJob.load(), nullptr);
}

}  // namespace
