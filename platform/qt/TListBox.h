#pragma once
// The list box: owner-drawn and virtual. It keeps no lines and no item per
// line, only their count; each visible row is drawn through DrawItem when it is
// painted. So a million lines cost nothing here, lines that arrive fast show at
// once, and a long list is never laid out. Rows have a fixed height.
#include <QAbstractScrollArea>
#include <functional>

namespace platform::qt {

class TListBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr);

  // Draws the row `index` into `rect` of the canvas, selected or not.
  std::function<void(QPainter& canvas, int index, const QRect& rect, bool selected)> DrawItem;

  // The tool tip of the row `index`, shown where a long line is cut at the edge.
  std::function<QString(int index)> ToolTip;

  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height);
  int Count() const { return count_; }
  // The lines have changed: `count` of them now. The view stays where it is.
  void SetCount(int count);
  // The selected line, -1 for none.
  int CurrentIndex() const { return current_; }
  void SetCurrentIndex(int index);
  int TopIndex() const;
  // The row's rectangle in the viewport; empty when the row is out of view.
  QRect ItemRect(int index) const;
  // -1 where no line is.
  int IndexAt(const QPoint& viewportPoint) const;
  void ScrollTo(int index);
  void ScrollToBottom();
  // Asks for the popup menu where the keyboard is: at the current line.
  void PopupFromKeyboard();

 signals:
  // The popup menu is wanted at this global point.
  void PopupRequested(const QPoint& globalPoint);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int VisibleRows() const;
  void UpdateScrollBar();

  int itemHeight_ = 16;
  int count_ = 0;
  int current_ = -1;
};

}  // namespace platform::qt
