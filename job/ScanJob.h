#pragma once
// One scan on a thread of its own.
#include <atomic>
#include <memory>
#include <string>

#include "results/ScanView.h"
#include "engine/ScanSettings.h"
#include "platform/Folder.h"
#include "platform/TThread.h"

class TPerfMeasuring;

// What one run of RunScan did.
struct ScanRun {
  bool entered = false;   // false when the path's folder could not be entered
  int64_t bytesRead = 0;  // the bytes checked, as the meter counted them
};

// The whole scan of one path: prepares the view, enters the path's folder, runs
// the walker, and always puts the view back into its idle look. The meter, when
// given, follows this scan's byte counter while the walker runs. Used by the job
// thread and by the command-line scanner. `jobs` workers scan files at once; 1
// scans them on the calling thread. `named`, when known, is what the path names,
// so that it need not be looked at again.
ScanRun RunScan(const std::string& path, const ScanSettings& settings, ScanView& view, TPerfMeasuring* meter,
                const std::atomic<bool>* stopRequested, int jobs = 1,
                platform::EntryType named = platform::EntryType::Unknown);

class TFileProcessing : public platform::TThread {
 public:
  // Starts a scan: records it in ActiveJob, then starts its thread, which frees
  // itself when the scan ends. The view is shared so that it outlives the job
  // whatever happens to the window. Returns the job's control, which stays valid
  // after the job has freed itself.
  static std::shared_ptr<platform::ThreadControl> Launch(std::string path, const ScanSettings& settings,
                                                         std::shared_ptr<ScanView> view);

 protected:
  TFileProcessing(std::string path, const ScanSettings& settings, std::shared_ptr<ScanView> view);
  void Execute() override;

 private:
  std::string path_;
  ScanSettings settings_;
  std::shared_ptr<ScanView> view_;
};

// The running scan, or none. Set by "Check!" before the job starts, cleared by
// the job as its last step.
extern std::atomic<TFileProcessing*> ActiveJob;
