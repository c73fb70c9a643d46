#pragma once
// Keeps children placed with absolute geometry at fixed distances from the edges
// of their parent they are anchored to, as the parent is resized.
#include <QFlags>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace platform::qt {

enum class Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

class TAnchors {
 public:
  // The parent's present size is the one the children's geometry was made for.
  explicit TAnchors(QWidget* parent) : parent_(parent) {}

  // Records the child's distances to the parent's edges now.
  void Add(QWidget* child, Anchors anchors);
  // Call on every resize of the parent. A child anchored on one side only of an
  // axis keeps its size and moves; anchored on both, it stretches.
  void Apply();

 private:
  struct Item {
    QPointer<QWidget> child;
    Anchors anchors;
    int rightGap;
    int bottomGap;
  };
  QWidget* parent_;
  std::vector<Item> items_;
};

}  // namespace platform::qt
