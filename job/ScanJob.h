#pragma once
// One scan on a thread of its own.
#include <atomic>
#include <memory>
#include <string>

#include "ScanView.h"
#include "engine/SignatureTable.h"
#include "platform/Folder.h"
#include "platform/TThread.h"

class TPerfMeasuring;

// The whole scan of one path: prepares the view, enters the path's folder, runs
// the walker, and always puts the view back into its idle look. The meter, when
// given, runs while the walker does. Used by the job thread and by the
// command-line scanner. Returns false when the folder could not be entered.
// `jobs` workers scan files at once; 1 scans them on the calling thread.
// `named`, when known, is what the path names, so that it need not be looked at again.
bool RunScan(const std::string& path, ModeMask modeMask, ScanView& view, TPerfMeasuring* meter,
             const std::atomic<bool>* stopRequested, int jobs = 1,
             platform::EntryType named = platform::EntryType::Unknown);

class TFileProcessing : public platform::TThread {
 public:
  // Frees itself when the scan ends. The view is shared so that it outlives the
  // job whatever happens to the window.
  // Starts a scan: records it in ActiveJob, then starts its thread. Returns the
  // job's control, which stays valid after the job has freed itself.
  static std::shared_ptr<platform::ThreadControl> Launch(std::string path, ModeMask modeMask,
                                                         std::shared_ptr<ScanView> view);

 protected:
  TFileProcessing(std::string path, ModeMask modeMask, std::shared_ptr<ScanView> view);
  void Execute() override;

 private:
  std::string path_;
  ModeMask modeMask_;
  std::shared_ptr<ScanView> view_;
};

// The running scan, or none. Set by "Check!" before the job starts, cleared by
// the job as its last step.
extern std::atomic<TFileProcessing*> ActiveJob;
