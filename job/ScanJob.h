#pragma once
// One scan on a thread of its own.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "results/ScanView.h"
#include "results/ScanResult.h"
#include "engine/ScanSettings.h"
#include "platform/Folder.h"
#include "PathTarget.h"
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

class ScanPool;

// Files named one by one (the command line's arguments and the lines of a
// list), scanned as RunScan scans each, but by a pool of workers as a folder's
// files are, their lines in the order named.
class NamedFiles {
 public:
  NamedFiles(const ScanSettings& settings, ScanView& view, TPerfMeasuring* meter,
             const std::atomic<bool>* stopRequested, int jobs);
  ~NamedFiles();
  NamedFiles(const NamedFiles&) = delete;
  NamedFiles& operator=(const NamedFiles&) = delete;

  // What `path` names, as WhatPathNames tells it; cheaper for a path in the
  // folder of the one looked at before.
  PathTarget Look(const std::string& path);
  // Queues the file `path` names; `type` is what it is, as RunScan takes it.
  void Add(const std::string& path, platform::EntryType type);
  // A result at this place in the order.
  void AddResult(const ScanResult& result);
  // Waits for the files queued so far and hands over their lines; the view
  // keeps its scanning look. Called before waiting for more names.
  void Flush();
  // The same, then says where a stop came and puts the view back into its
  // idle look. Gives the bytes checked in the files whose lines were given.
  // More files may follow, as a new run.
  int64_t Finish();

 private:
  void Start();
  // The folder of `path` held open, when it is also the folder of the path
  // before it; null for the first path of a folder.
  std::shared_ptr<platform::Folder> SameFolder(const std::string& path);
  // What the folder's listing says `name` is, when it lists it.
  bool Listed(const std::string& name, platform::EntryType& type);
  void ForgetListing();

  ScanSettings settings_;
  ScanView& view_;
  TPerfMeasuring* meter_;
  const std::atomic<bool>* stopRequested_;
  int jobs_;
  std::shared_ptr<std::atomic<int64_t>> bytesRead_;  // the meter may read it after the run
  std::string current_;  // the current folder, where relative paths start
  std::unique_ptr<ScanPool> pool_;  // none with one job: each file is scanned as it comes
  bool started_ = false;
  std::string inHand_;  // with one job, the file a stop came in
  bool stopped_ = false;
  int64_t bytes_ = 0;
  // Files named one after another mostly sit in one folder (a shell's glob, a
  // list from find). From the second on, each is looked at and opened in that
  // folder held open, and the system need not resolve its whole path twice;
  // from the ListFrom'th on, what each is comes from one listing of the folder,
  // as on a walk of it, instead of a look at each.
  std::string lastFolderPart_;
  std::shared_ptr<platform::Folder> lastFolder_;
  bool lastFolderTried_ = false;
  size_t runLength_ = 0;
  std::vector<platform::ListedEntry> listed_;  // its files and folders, by name
  size_t listedNext_ = 0;  // the entry after the one found last
  // The path looked at last, split.
  std::string lookedPath_;
  std::string lookedName_;
  // The folder part of the file queued last, and the folder its lines name.
  std::string shownFolderPart_;
  std::string shownFolder_;
};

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
