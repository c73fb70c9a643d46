#include "ScanJob.h"

#include <fcntl.h>
#include <unistd.h>

#include "PathRules.h"
#include "PerfMeter.h"
#include "ScanFolder.h"
#include "engine/FileScanner.h"

std::atomic<TFileProcessing*> ActiveJob{nullptr};

namespace {

// Enters the folder the user named. Failing that, the scan must not fall back
// to some other folder the user never named.
bool EnterFolder(const std::string& folder) {
  if (folder.empty()) return true;  // a bare name is looked up where we are
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool entered = ::fchdir(fd) == 0;
  ::close(fd);
  return entered;
}

// Puts the view back into its idle look however the scan ended.
class IdleLookOnExit {
 public:
  IdleLookOnExit(ScanView& view, TPerfMeasuring* meter) : view_(view), meter_(meter) {}
  ~IdleLookOnExit() {
    if (meter_ != nullptr) meter_->Pause();
    view_.SetScanningLook(false);
    view_.ShowFileName({});
  }
  IdleLookOnExit(const IdleLookOnExit&) = delete;
  IdleLookOnExit& operator=(const IdleLookOnExit&) = delete;

 private:
  ScanView& view_;
  TPerfMeasuring* meter_;
};

}  // namespace

bool RunScan(const std::string& path, ModeMask modeMask, ScanView& view, TPerfMeasuring* meter,
             const std::atomic<bool>* stopRequested) {
  IdleLookOnExit idle(view, meter);
  view.ClearLines();
  view.SetProgress(0);
  view.SetScanningLook(true);
  const std::string folder = FolderPart(path);
  const bool entered = EnterFolder(folder);
  if (!entered) view.AddLine(UnreadableFolderLine(folder));
  TotalBytesRead = 0;
  if (meter != nullptr) meter->Resume();
  view.SetPerfText({});
  if (entered) ScanFolder(MaskPart(path), modeMask, &view, stopRequested);
  return entered;
}

TFileProcessing::TFileProcessing(std::string path, ModeMask modeMask,
                                 std::shared_ptr<ScanView> view)
    : TThread(false), path_(std::move(path)), modeMask_(modeMask), view_(std::move(view)) {
  FreeOnTerminate = true;
}

std::shared_ptr<platform::ThreadControl> TFileProcessing::Launch(std::string path,
                                                                 ModeMask modeMask,
                                                                 std::shared_ptr<ScanView> view) {
  auto* job = new TFileProcessing(std::move(path), modeMask, std::move(view));
  auto control = job->Control();
  // Recorded before the thread runs, since the job clears it as its last step.
  ActiveJob = job;
  job->Start();
  return control;
}

void TFileProcessing::Execute() {
  try {
    RunScan(path_, modeMask_, *view_, PerfMeasuring, &Control()->TerminateFlag());
  } catch (...) {
    // Per-file problems are result lines already; anything else ends the scan quietly.
  }
  ActiveJob = nullptr;
}
