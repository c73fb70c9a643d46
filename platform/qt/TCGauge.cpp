#include "TCGauge.h"

#include <QPainter>
#include <algorithm>

namespace platform::qt {

TCGauge::TCGauge(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCGauge::SetProgress(int value) {
  value = std::clamp(value, MinValue, MaxValue);
  if (value == progress_) return;
  progress_ = value;
  update();
}

QString TCGauge::Text() const { return QString::number(progress_) + QLatin1Char('%'); }

QSize TCGauge::sizeHint() const { return {100, fontMetrics().height() + 4}; }

void TCGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  const int filled = inner.width() * (progress_ - MinValue) / (MaxValue - MinValue);
  const QRect bar(inner.left(), inner.top(), filled, inner.height());

  painter.fillRect(inner, Qt::white);
  painter.fillRect(bar, Qt::black);
  painter.setPen(Qt::black);
  painter.drawRect(frame);

  // The text is black on the empty part and white where the bar runs under it,
  // so it stays readable at every percentage.
  const QString text = Text();
  painter.save();
  painter.setClipRect(inner.adjusted(filled, 0, 0, 0));
  painter.drawText(inner, Qt::AlignCenter, text);
  painter.setClipRect(bar);
  painter.setPen(Qt::white);
  painter.drawText(inner, Qt::AlignCenter, text);
  painter.restore();
}

}  // namespace platform::qt
