// A thread that has scanned must end cleanly. MinGW's GCC frees a thread_local's
// storage before it runs the object's destructor, and workers that held their
// read buffers that way crashed as they ended.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "RecordingView.h"
#include "TestSupport.h"
#include "engine/FileScanner.h"
#include "image/ImageScan.h"

namespace {

using namespace testing_support;

TEST(ThreadExit, ThreadsThatScannedEndCleanly) {
  ScratchDir dir;
  WriteFile(dir / "f.bin", CleanBytes(5000));
  WriteFile(dir / "image.iso", CleanBytes(2 * 2048));
  const struct {
    const char* name;
    std::function<bool()> scan;  // true when the scan came out clean
  } cases[] = {
      {"file", [&] { return ScanFile(dir / "f.bin", ScanSettings{1, Mode1 | Mode2XA}, nullptr, nullptr, nullptr) == ReachedEnd; }},
      {"image",
       [&] {
         RecordingView view;
         return ScanImage(dir / "image.iso", view, nullptr) == ImageOutcome::Clean;
       }},
  };
  for (const auto& c : cases) {
    // Several threads one after another; Wine's heap checks fill what a thread
    // left freed, so that a destructor reading it sees garbage at once.
    for (int round = 0; round < 8; ++round) {
      bool clean = false;
      std::thread worker([&] { clean = c.scan(); });
      worker.join();
      EXPECT_TRUE(clean) << c.name << ", round " << round;
    }
  }
}

}  // namespace
