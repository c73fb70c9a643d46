#include "ScanJob.h"

#include "platform/PathRules.h"
#include "PathTarget.h"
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

ScanRun RunScan(const std::string& path, const ScanSettings& settings, ScanView& view, TPerfMeasuring* meter,
                const std::atomic<bool>* stopRequested, int jobs, platform::EntryType named) {
  IdleLookOnExit idle(view, meter);
  view.ClearLines();
  view.SetProgress(0);
  view.SetScanningLook(true);
  const std::string folderPart = FolderPart(path);
  const std::string name = MaskPart(path);
  // The folder as the lines name it: a relative one starts at the current folder.
  const std::string here = CleanPath(ResolvedPath(folderPart, platform::CurrentFolderPath()));
  // Only a name that names no file is a mask. Such a file is opened by the path
  // the user gave: there is no listing it could differ from.
  const PathTarget target = name.empty() ? PathTarget{} : WhatPathNames(path, named);
  if (target.kind == PathTarget::Kind::NotAFile) {
    view.AddResult(UnreadableFileResult(AbsolutePath(name, here), target.why));
    return {true, 0};
  }
  const bool isFile = target.kind == PathTarget::Kind::File;
  // The walk holds the folder it lists, so the process's current directory is
  // left alone: it is only where a relative path starts.
  platform::Folder folder;
  if (!isFile) {
    folder = platform::OpenFolder(folderPart);
    // Failing that, the scan must not fall back to some other folder the user never named.
    if (!folder.IsOpen()) view.AddResult(UnreadableFolderResult(folderPart));
  }
  // The meter may still read the counter after this scan has returned.
  const auto bytesRead = std::make_shared<std::atomic<int64_t>>(0);
  if (meter != nullptr) meter->Measure(bytesRead);
  view.SetPerfText({});
  const FileScanShared shared{settings, bytesRead.get(), stopRequested};
  ScanOutcome outcome;
  if (isFile) {
    outcome = ScanNamedFile(path, target.type, AbsolutePath(name, here), shared, &view);
  } else if (folder.IsOpen()) {
    outcome = ScanFolderAt(std::move(folder), here, name, shared, &view, jobs);
  } else {
    return {};
  }
  if (outcome.stopped) view.AddResult(StoppedResult(outcome.inHand));
  return {true, bytesRead->load()};
}

TFileProcessing::TFileProcessing(std::string path, const ScanSettings& settings,
                                 std::shared_ptr<ScanView> view)
    : TThread(false), path_(std::move(path)), settings_(settings), view_(std::move(view)) {
  FreeOnTerminate = true;
}

std::shared_ptr<platform::ThreadControl> TFileProcessing::Launch(std::string path,
                                                                 const ScanSettings& settings,
                                                                 std::shared_ptr<ScanView> view) {
  auto* job = new TFileProcessing(std::move(path), settings, std::move(view));
  auto control = job->Control();
  // Recorded before the thread runs, since the job clears it as its last step.
  ActiveJob = job;
  job->Start();
  return control;
}

void TFileProcessing::Execute() {
  try {
    RunScan(path_, settings_, *view_, PerfMeasuring, &Control()->TerminateFlag(), DefaultScanJobs());
  } catch (...) {
    // Per-file problems are result lines already; anything else ends the scan quietly.
  }
  ActiveJob = nullptr;
}
