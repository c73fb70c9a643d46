#include "WindowScanView.h"

#include <QLabel>
#include <algorithm>

#include "platform/qt/TCGauge.h"
#include "platform/qt/TLineList.h"
#include "results/ResultLines.h"

using platform::qt::ReadableText;

TWindowScanView::TWindowScanView(std::shared_ptr<platform::qt::THandOver> handOver,
                                 Controls controls)
    : handOver_(std::move(handOver)), controls_(controls) {}

void TWindowScanView::AutoSizeWidth(QLabel* label) {
  // 3 is the empty size the layout gives.
  label->resize(label->text().isEmpty() ? 3 : label->sizeHint().width(), label->height());
}

void TWindowScanView::Post(platform::qt::THandOver::Op op) {
  std::lock_guard lock(mutex_);
  open_.reset();
  handOver_->Post(std::move(op));
}

void TWindowScanView::ClearLines() {
  Post([lines = controls_.lines] { lines->Clear(); });
}

void TWindowScanView::AddResult(const ScanResult& result) {
  std::string line = ResultLine(result);
  std::lock_guard lock(mutex_);
  for (;;) {
    if (!open_) {
      open_ = std::make_shared<Batch>();
      handOver_->Post([batch = open_, lines = controls_.lines] {
        std::vector<std::string> taken;
        {
          std::lock_guard batchLock(batch->mutex);
          batch->taken = true;
          taken.swap(batch->lines);
        }
        lines->Append(std::move(taken));
      });
    }
    const std::shared_ptr<Batch> batch = open_;
    {
      std::lock_guard batchLock(batch->mutex);
      if (!batch->taken) {
        batch->lines.push_back(std::move(line));
        return;
      }
    }
    // The UI thread has already taken this batch: start the next one.
    open_.reset();
  }
}

void TWindowScanView::ShowFileName(const std::string& path) {
  Post([label = controls_.fileName, text = ReadableText(path)] { label->setText(text); });
}

void TWindowScanView::SetProgress(int32_t percent) {
  Post([gauge = controls_.gauge, percent] { gauge->SetProgress(percent); });
}

void TWindowScanView::SetScanningLook(bool scanning) {
  Post([c = controls_, scanning] {
    c.alignmentLabel->setVisible(!scanning);
    c.alignmentList->setVisible(!scanning);
    c.gauge->setVisible(scanning);
    if (!scanning && c.scanEnded) c.scanEnded();
  });
}

void TWindowScanView::SetPerfText(const std::string& text) {
  Post([label = controls_.perf, readable = ReadableText(text)] {
    label->setText(readable);
    AutoSizeWidth(label);
  });
}
