#pragma once
// What a scan changes in the window, handed to the UI thread through the
// toolkit's poster in the order the scan's threads make the changes.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "LineList.h"
#include "platform/Poster.h"
#include "results/ScanView.h"

class TMainWindow;

class TWindowScanView final : public ScanView {
 public:
  // The window is touched only on the UI thread, by posted changes, and only
  // while the poster is attached.
  TWindowScanView(std::shared_ptr<platform::TPoster> poster, TMainWindow* window);

  void ClearLines() override;
  void AddResult(const ScanResult& result) override;
  void ShowFileName(const std::string& path) override;
  void SetProgress(int32_t percent) override;
  void SetScanningLook(bool scanning) override;
  void SetPerfText(const std::string& text) override;

 private:
  // Lines added one after another travel as one batch, however fast they come.
  struct Batch {
    std::mutex mutex;
    TLineList lines;
    bool taken = false;
  };

  // The file label and the gauge change with every file, far faster than
  // anyone can read: only their latest values travel, in one change that is
  // queued while any of them waits.
  struct Latest {
    std::mutex mutex;
    std::optional<std::string> fileName;
    std::optional<int32_t> progress;
    bool queued = false;
  };
  template <class Set>
  void PostLatest(Set set);

  // Any other change ends the open batch, so that lines keep their place among
  // the other changes.
  void Post(platform::TPoster::Op op);

  std::shared_ptr<platform::TPoster> poster_;
  TMainWindow* window_;
  std::mutex mutex_;  // orders the posts of concurrent callers with the open batch
  std::shared_ptr<Batch> open_;
  std::shared_ptr<Latest> latest_ = std::make_shared<Latest>();
};
