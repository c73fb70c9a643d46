/*
 * Records each anchored child's gaps to the parent's right and bottom edges when it is added, then
 * on Apply recomputes the child's geometry from the parent's current size.
 */
#include "TAnchors.h"

#include <algorithm>

namespace platform::qt {

void TAnchors::Add(QWidget* child, Anchors anchors) {
  const QRect g = child->geometry();
  // Left and top gaps need no storing: the child's own x and y hold them, and Apply never changes
  // them.
  items_.push_back({child, anchors, parent_->width() - (g.x() + g.width()),
                    parent_->height() - (g.y() + g.height())});
}

void TAnchors::Apply() {
  for (const Item& item : items_) {
    // QPointer turns null once the child is destroyed; its entry stays but is skipped.
    if (!item.child) continue;
    QRect g = item.child->geometry();
    if (item.anchors.testFlag(Anchor::Right)) {
      const int right = parent_->width() - item.rightGap;
      if (item.anchors.testFlag(Anchor::Left)) {
        // Example: parent width 300, rightGap 20, x 50 gives width 230; max stops a parent
        // narrower than the gaps from giving a negative width.
        g.setWidth(std::max(0, right - g.x()));
      } else {
        g.moveLeft(right - g.width());
      }
    }
    if (item.anchors.testFlag(Anchor::Bottom)) {
      const int bottom = parent_->height() - item.bottomGap;
      if (item.anchors.testFlag(Anchor::Top)) {
        g.setHeight(std::max(0, bottom - g.y()));
      } else {
        g.moveTop(bottom - g.height());
      }
    }
    if (g != item.child->geometry()) item.child->setGeometry(g);
  }
}

}  // namespace platform::qt
