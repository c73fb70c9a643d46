#pragma once
// The list box: a list view that marks the keyboard focus on its current line,
// or where the first line goes when it has none, so that an empty list with the
// focus shows it too.
#include <QListView>

namespace platform::qt {

class TListBox : public QListView {
  Q_OBJECT

 public:
  explicit TListBox(QWidget* parent = nullptr) : QListView(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The view repaints the current line only; with none the mark would stay.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace platform::qt
