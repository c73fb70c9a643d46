#pragma once
// A horizontal progress bar with the percentage written across it.
#include <QWidget>

namespace platform::qt {

class TCGauge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int progress READ Progress WRITE SetProgress)

 public:
  static constexpr int MinValue = 0;
  static constexpr int MaxValue = 100;

  explicit TCGauge(QWidget* parent = nullptr);

  int Progress() const { return progress_; }
  // Values outside the range are clamped to it.
  void SetProgress(int value);
  QString Text() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int progress_ = MinValue;
};

}  // namespace platform::qt
