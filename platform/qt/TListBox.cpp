/*
 * A scrolled list that holds no items itself: the owner sets a count and supplies the DrawItem and
 * ToolTip callables, and the box lays out rows of one fixed height. The vertical scroll bar's
 * value is the index of the top row, so scrolling repaints the viewport rather than moving pixels.
 * current_ is the current line or -1; SetCount and SetCurrentIndex keep it below count_, and
 * clicks and keys move it. The focus mark from TFocusMarks is drawn on it when the keyboard
 * brought the focus.
 */
#include "TListBox.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>

#include "TFocusMarks.h"

namespace platform::qt {

TListBox::TListBox(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // One step is one row, since the bar's value counts rows, not pixels.
  verticalScrollBar()->setSingleStep(1);
}

void TListBox::SetItemHeight(int height) {
  // At least 1, as VisibleRows, IndexAt and paintEvent divide by it.
  itemHeight_ = std::max(1, height);
  UpdateScrollBar();
  viewport()->update();
}

// At least 1 even in a viewport shorter than a row, so paging and ScrollTo always move.
int TListBox::VisibleRows() const { return std::max(1, viewport()->height() / itemHeight_); }

int TListBox::TopIndex() const { return verticalScrollBar()->value(); }

void TListBox::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(VisibleRows());
  // Example: 100 lines with 20 visible give the range 0 to 80, so the last page ends on the last
  // line.
  bar->setRange(0, std::max(0, count_ - VisibleRows()));
}

void TListBox::SetCount(int count) {
  const int before = count_;
  count_ = std::max(0, count);
  // A current line cut off by a shrinking count becomes none.
  if (current_ >= count_) current_ = -1;
  UpdateScrollBar();
  // Rows that came into view, or went, need drawing; lines added below the
  // view change only the scroll bar.
  const int top = TopIndex();
  // The +1 counts the partly shown row under the last full one.
  const int bottom = top + VisibleRows() + 1;
  if (count_ < before || (before < bottom && count_ > before) || count_ == 0) viewport()->update();
}

void TListBox::SetCurrentIndex(int index) {
  current_ = index >= 0 && index < count_ ? index : -1;
  if (current_ >= 0) ScrollTo(current_);
  viewport()->update();
}

QRect TListBox::ItemRect(int index) const {
  const int row = index - TopIndex();
  // row may equal VisibleRows, the partly shown row at the bottom; other rows out of view, and -1,
  // give a null rect, which is not valid.
  if (index < 0 || index >= count_ || row < 0 || row > VisibleRows()) return {};
  return {0, row * itemHeight_, viewport()->width(), itemHeight_};
}

int TListBox::IndexAt(const QPoint& point) const {
  if (point.y() < 0) return -1;
  // Points below the last line give -1 as well; x is not checked.
  const int index = TopIndex() + point.y() / itemHeight_;
  return index < count_ ? index : -1;
}

void TListBox::ScrollTo(int index) {
  QScrollBar* bar = verticalScrollBar();
  // Scrolls only as far as needed: up to put index on the top row, or down to put it on the last
  // full row.
  if (index < bar->value())
    bar->setValue(index);
  else if (index >= bar->value() + VisibleRows())
    bar->setValue(index - VisibleRows() + 1);
}

void TListBox::ScrollToBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

// Rows are painted from the scroll bar's value, so any scroll repaints everything instead of
// shifting pixels.
void TListBox::scrollContentsBy(int, int) { viewport()->update(); }

void TListBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new height changes VisibleRows, and with it the page step and the range.
  UpdateScrollBar();
}

void TListBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // Only rows the damaged rectangle touches are drawn, and last never reaches count_.
  const int first = TopIndex() + event->rect().top() / itemHeight_;
  const int last = std::min(count_ - 1, TopIndex() + event->rect().bottom() / itemHeight_);
  for (int index = first; DrawItem && index <= last; ++index)
    DrawItem(painter, index, ItemRect(index), index == current_);
  QStyleOption option;
  option.initFrom(this);
  if (!ShowsFocusMark(option)) return;
  // The mark sits on the current line, or where the first line goes when there
  // is none, so that an empty list with the focus shows it too.
  QRect line = ItemRect(current_);
  if (!line.isValid()) line = QRect(0, 0, viewport()->width(), itemHeight_);
  DrawFocusMark(painter, line, palette().color(QPalette::Text));
}

bool TListBox::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip || !ToolTip) return QAbstractScrollArea::viewportEvent(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const int index = IndexAt(help->pos());
  if (index < 0) {
    QToolTip::hideText();
    // Over the empty space below the lines, any tip still shown for a line is hidden.
    event->ignore();
  } else {
    // Given the line's rectangle, Qt hides the tip once the pointer leaves that line.
    QToolTip::showText(help->globalPos(), ToolTip(index), viewport(), ItemRect(index));
  }
  return true;
}

void TListBox::mousePressEvent(QMouseEvent* event) {
  const int index = IndexAt(event->position().toPoint());
  if (index >= 0) SetCurrentIndex(index);
  QAbstractScrollArea::mousePressEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  // Any modifier but the keypad's leaves the key to others, so Ctrl and Shift shortcuts still
  // reach them; an empty list takes no keys.
  if (count_ == 0 || event->modifiers() & ~Qt::KeypadModifier) {
    event->ignore();
    return;
  }
  const int page = VisibleRows();
  int next = current_;
  switch (event->key()) {
    case Qt::Key_Up: next = std::max(0, current_ - 1); break;
    case Qt::Key_Down: next = current_ + 1; break;
    case Qt::Key_PageUp: next = std::max(0, current_ - page); break;
    // With no current line, Up, Down, Page Up and Home give 0, and Page Down gives the last row of
    // the first page.
    case Qt::Key_PageDown: next = current_ < 0 ? page - 1 : current_ + page; break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = count_ - 1; break;
    default:
      event->ignore();
      return;
  }
  // Example: with 5 lines and the current line at 4, Down gives 5, which the clamp turns back into
  // 4.
  SetCurrentIndex(std::clamp(next, 0, count_ - 1));
}

void TListBox::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // A menu opened from the keyboard is placed at the current line, not at the event's position.
    PopupFromKeyboard();
    return;
  }
  emit PopupRequested(viewport()->mapToGlobal(event->pos()));
}

void TListBox::PopupFromKeyboard() {
  // At the current line, or at the list's top left.
  const QRect line = ItemRect(current_);
  emit PopupRequested(viewport()->mapToGlobal(line.isValid() ? line.bottomLeft() : QPoint(0, 0)));
}

void TListBox::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The focus mark depends on the focus, so the viewport repaints when the focus comes and when it
  // goes.
  viewport()->update();
}

void TListBox::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

}  // namespace platform::qt
