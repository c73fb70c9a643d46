#include "ScanJob.h"

#include <algorithm>
#include <vector>

#include "platform/PathRules.h"
#include "PathTarget.h"
#include "PerfMeter.h"
#include "ScanFolder.h"
#include "ScanPool.h"
#include "engine/FileScanner.h"

std::atomic<TFileProcessing*> ActiveJob{nullptr};

namespace {

void ShowScanningLook(ScanView& view) {
  view.ClearLines();
  view.SetProgress(0);
  view.SetScanningLook(true);
}

void ShowIdleLook(ScanView& view, TPerfMeasuring* meter) {
  if (meter != nullptr) meter->Pause();
  view.SetScanningLook(false);
  view.ShowFileName({});
}

// The meter follows a new counter from zero.
std::shared_ptr<std::atomic<int64_t>> MeasuredCounter(ScanView& view, TPerfMeasuring* meter) {
  auto bytesRead = std::make_shared<std::atomic<int64_t>>(0);
  if (meter != nullptr) meter->Measure(bytesRead);
  view.SetPerfText({});
  return bytesRead;
}

// The folder a path's lines name it in: a relative one starts at `current`.
std::string ShownFolder(const std::string& path, const std::string& current) {
  return CleanPath(ResolvedPath(FolderPart(path), current));
}

// Puts the view back into its idle look however the scan ended.
class IdleLookOnExit {
 public:
  IdleLookOnExit(ScanView& view, TPerfMeasuring* meter) : view_(view), meter_(meter) {}
  ~IdleLookOnExit() { ShowIdleLook(view_, meter_); }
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
  ShowScanningLook(view);
  const std::string folderPart = FolderPart(path);
  const std::string name = MaskPart(path);
  const std::string here = ShownFolder(path, platform::CurrentFolderPath());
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
  const auto bytesRead = MeasuredCounter(view, meter);
  const FileScanShared shared{settings, bytesRead.get(), stopRequested};
  ScanOutcome outcome;
  if (isFile) {
    outcome = ScanNamedFile(nullptr, path, target.type, AbsolutePath(name, here), shared, &view, jobs);
  } else if (folder.IsOpen()) {
    outcome = ScanFolderAt(std::move(folder), here, name, shared, &view, jobs);
  } else {
    return {};
  }
  if (outcome.stopped) view.AddResult(StoppedResult(outcome.inHand));
  return {true, outcome.bytes};
}

NamedFiles::NamedFiles(const ScanSettings& settings, ScanView& view, TPerfMeasuring* meter,
                       const std::atomic<bool>* stopRequested, int jobs)
    : settings_(settings), view_(view), meter_(meter), stopRequested_(stopRequested), jobs_(jobs) {}

NamedFiles::~NamedFiles() { Finish(); }

void NamedFiles::Start() {
  if (started_) return;
  started_ = true;
  ShowScanningLook(view_);
  bytesRead_ = MeasuredCounter(view_, meter_);
  // Asked once: nothing moves it during a scan, and a long list would ask for
  // every file.
  current_ = platform::CurrentFolderPath();
  shownFolder_.clear();
  if (jobs_ > 1) {
    // A run of files in one folder holds that folder while they wait: as many
    // folders as a walk may hold within the handles left.
    const auto window = static_cast<size_t>(jobs_) * 64;
    const PoolSize size = PoolSizeHere(jobs_);
    pool_ = std::make_unique<ScanPool>(jobs_, window, std::max<size_t>(size.folders, 1),
                                       FileScanShared{settings_, bytesRead_.get(), stopRequested_}, &view_,
                                       size.ahead);
  }
}

// Named files of one folder from which on the folder is listed: a listing costs
// about a tenth of a look for each entry, and few are named from a large folder.
constexpr size_t ListFrom = 32;

std::shared_ptr<platform::Folder> NamedFiles::SameFolder(const std::string& path) {
  std::string folderPart = FolderPart(path);
  if (folderPart != lastFolderPart_) {
    lastFolderPart_ = std::move(folderPart);
    lastFolder_.reset();
    lastFolderTried_ = false;
    runLength_ = 1;
    ForgetListing();
    return nullptr;
  }
  ++runLength_;
  // Opened for the second file only: a folder of one named file would cost an
  // open and a close more than its path does.
  if (!lastFolderTried_) {
    lastFolderTried_ = true;
    platform::Folder folder = platform::OpenFolder(lastFolderPart_);
    if (folder.IsOpen()) lastFolder_ = std::make_shared<platform::Folder>(std::move(folder));
  }
  if (runLength_ == ListFrom && lastFolder_) {
    // A listing cut short still tells what it lists; the rest is looked at.
    platform::ListFolder(*lastFolder_, "*", listed_);
    std::erase_if(listed_, [](const platform::ListedEntry& entry) {
      return entry.type != platform::EntryType::Regular && entry.type != platform::EntryType::Directory;
    });
    std::sort(listed_.begin(), listed_.end(),
              [](const platform::ListedEntry& a, const platform::ListedEntry& b) { return a.name < b.name; });
    listedNext_ = 0;
  }
  return lastFolder_;
}

bool NamedFiles::Listed(const std::string& name, platform::EntryType& type) {
  // Names mostly come in the listing's order, as a glob gives them: the entry
  // after the one found last is looked at first.
  auto at = listed_.begin() + static_cast<std::ptrdiff_t>(std::min(listedNext_, listed_.size()));
  if (at == listed_.end() || at->name != name)
    at = std::lower_bound(listed_.begin(), listed_.end(), name,
                          [](const platform::ListedEntry& entry, const std::string& n) { return entry.name < n; });
  if (at == listed_.end() || at->name != name) return false;
  type = at->type;
  listedNext_ = static_cast<size_t>(at - listed_.begin()) + 1;
  return true;
}

void NamedFiles::ForgetListing() {
  listed_.clear();
}

PathTarget NamedFiles::Look(const std::string& path) {
  platform::EntryType known = platform::EntryType::Unknown;
  lookedPath_ = path;
  lookedName_ = MaskPart(path);
  const std::string& name = lookedName_;
  const auto folder = SameFolder(path);
  if (folder && name != "." && name != ".." && !Listed(name, known) && !platform::TypeOf(*folder, name, known))
    known = platform::EntryType::Unknown;
  // A file or a folder is told by that one look; a link, a device or a missing
  // entry is looked at by its path, as any other.
  if (known != platform::EntryType::Regular && known != platform::EntryType::Directory)
    known = platform::EntryType::Unknown;
  return WhatPathNames(path, known);
}

void NamedFiles::Add(const std::string& path, platform::EntryType type) {
  Start();
  // Mostly the path just looked at, whose parts are known.
  const bool looked = path == lookedPath_;
  if (!looked) {
    lookedPath_.clear();
    lastFolderPart_ = FolderPart(path);
    lookedName_ = MaskPart(path);
    // Not the folder Look held open: the next path must open it anew.
    lastFolder_.reset();
    lastFolderTried_ = true;
    ForgetListing();
  }
  const std::string& name = lookedName_;
  if (shownFolder_.empty() || lastFolderPart_ != shownFolderPart_) {
    shownFolderPart_ = lastFolderPart_;
    shownFolder_ = ShownFolder(path, current_);
  }
  std::string shown = AbsolutePath(name, shownFolder_);
  // Opened in the folder Look held for it, when it is a plain file there.
  const bool inFolder = lastFolder_ && type == platform::EntryType::Regular && !name.empty();
  const auto folder = inFolder ? lastFolder_ : nullptr;
  if (pool_) {
    pool_->AddFile(folder, inFolder ? name : path, std::move(shown), type, true);
    return;
  }
  if (stopped_) return;
  const ScanOutcome outcome = ScanNamedFile(folder, inFolder ? name : path, type, shown,
                                            FileScanShared{settings_, bytesRead_.get(), stopRequested_}, &view_);
  bytes_ += outcome.bytes;
  stopped_ = outcome.stopped;
  inHand_ = outcome.inHand;
}

void NamedFiles::AddResult(const ScanResult& result) {
  if (pool_)
    pool_->AddResult(result);
  else
    view_.AddResult(result);
}

void NamedFiles::Flush() {
  if (pool_) pool_->Finish(false);
  // Names that come after a wait may come much later: a listing of then would
  // be stale by now.
  ForgetListing();
  runLength_ = 1;
}

int64_t NamedFiles::Finish() {
  if (!started_) return 0;
  if (pool_) {
    const ScanOutcome outcome = pool_->Finish(false);
    pool_.reset();
    bytes_ = outcome.bytes;
    stopped_ = outcome.stopped;
    inHand_ = outcome.inHand;
  }
  if (stopped_) view_.AddResult(StoppedResult(inHand_));
  ShowIdleLook(view_, meter_);
  const int64_t bytes = bytes_;
  started_ = stopped_ = false;
  bytes_ = 0;
  inHand_.clear();
  return bytes;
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
