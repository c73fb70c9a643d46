#include "ScanJob.h"

#include "PathRules.h"
#include "PerfMeter.h"
#include "ScanFolder.h"
#include "ScanPool.h"
#include "engine/FileScanner.h"

std::atomic<TFileProcessing*> ActiveJob{nullptr};

namespace {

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
             const std::atomic<bool>* stopRequested, int jobs, platform::EntryType named) {
  IdleLookOnExit idle(view, meter);
  view.ClearLines();
  view.SetProgress(0);
  view.SetScanningLook(true);
  const std::string folderPart = FolderPart(path);
  const std::string name = MaskPart(path);
  // The folder as the lines name it: a relative one starts at the current folder.
  const std::string here = CleanPath(ResolvedPath(folderPart, platform::CurrentFolderPath()));
  // A name that exists is that entry alone, whatever characters it holds; only a
  // name that names nothing is a mask. Such a file is opened by the path the
  // user gave: there is no listing it could differ from.
  platform::EntryType type = named;
  const bool isFile = !name.empty() &&
                      (type != platform::EntryType::Unknown || platform::TypeOfPath(path, type)) &&
                      type != platform::EntryType::Directory &&
                      !(type == platform::EntryType::Link && named == platform::EntryType::Unknown &&
                        platform::IsFolder(path));
  // The walk holds the folder it lists, so the process's current directory is
  // left alone: it is only where a relative path starts.
  platform::Folder folder;
  if (!isFile) {
    folder = platform::OpenFolder(folderPart);
    // Failing that, the scan must not fall back to some other folder the user never named.
    if (!folder.IsOpen()) view.AddResult(UnreadableFolderResult(folderPart));
  }
  TotalBytesRead = 0;
  if (meter != nullptr) meter->Resume();
  view.SetPerfText({});
  ScanOutcome outcome;
  if (isFile) {
    outcome = ScanNamedFile(path, type, AbsolutePath(name, here), modeMask, &view, stopRequested);
  } else if (folder.IsOpen()) {
    outcome = ScanFolderAt(std::move(folder), here, name, modeMask, &view, stopRequested, jobs);
  } else {
    return false;
  }
  if (outcome.stopped) view.AddStoppedLine(StoppedLine(outcome.inHand));
  return true;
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
    RunScan(path_, modeMask_, *view_, PerfMeasuring, &Control()->TerminateFlag(), DefaultScanJobs());
  } catch (...) {
    // Per-file problems are result lines already; anything else ends the scan quietly.
  }
  ActiveJob = nullptr;
}
