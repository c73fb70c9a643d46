#include "TListBox.h"

#include <QPainter>
#include <QStyleOption>

#include "TFocusMarks.h"

namespace platform::qt {

void TListBox::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  viewport()->update();
}

void TListBox::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  viewport()->update();
}

void TListBox::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  QStyleOption option;
  option.initFrom(this);
  if (!ShowsFocusMark(option)) return;
  const QModelIndex current = currentIndex();
  QRect line = current.isValid() ? visualRect(current) : QRect();
  if (!line.isValid()) {
    const int height = model() != nullptr && model()->rowCount() > 0 ? sizeHintForRow(0)
                                                                       : fontMetrics().height();
    line = QRect(0, 0, viewport()->width(), height);
  }
  QPainter painter(viewport());
  DrawFocusMark(painter, line, palette().color(QPalette::Text));
}

}  // namespace platform::qt
