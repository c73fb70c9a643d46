#pragma once
// What a scan changes in the window, handed to the UI thread in the order the
// scan's threads make the changes.
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "results/ScanView.h"
#include "platform/qt/THandOver.h"

class QLabel;
class QWidget;
namespace platform::qt {
class TCGauge;
class TLineList;
}  // namespace platform::qt

class TWindowScanView final : public ScanView {
 public:
  // The controls a scan changes. They are touched only on the UI thread, and
  // only while the hand-over is attached.
  struct Controls {
    platform::qt::TLineList* lines = nullptr;
    QLabel* fileName = nullptr;
    platform::qt::TCGauge* gauge = nullptr;
    QWidget* alignmentLabel = nullptr;
    QWidget* alignmentList = nullptr;
    QLabel* perf = nullptr;
    // Runs on the UI thread once the idle look is back: the scan has made its
    // last change to the window.
    std::function<void()> scanEnded;
  };

  TWindowScanView(std::shared_ptr<platform::qt::THandOver> handOver, Controls controls);

  void ClearLines() override;
  void AddResult(const ScanResult& result) override;
  void ShowFileName(const std::string& path) override;
  void SetProgress(int32_t percent) override;
  void SetScanningLook(bool scanning) override;
  void SetPerfText(const std::string& text) override;

  // The auto-size of the table's labels: width follows the text, height stays.
  static void AutoSizeWidth(QLabel* label);

 private:
  // Lines added one after another travel as one batch, however fast they come.
  struct Batch {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool taken = false;
  };

  // Any other change ends the open batch, so that lines keep their place among
  // the other changes.
  void Post(platform::qt::THandOver::Op op);

  std::shared_ptr<platform::qt::THandOver> handOver_;
  Controls controls_;
  std::mutex mutex_;  // orders the posts of concurrent callers with the open batch
  std::shared_ptr<Batch> open_;
};
