#pragma once
// The mark of the control that has the keyboard focus: a dotted rectangle, as
// on Windows, shown once the keyboard has moved the focus. The style underneath
// marks focused push buttons only by the outline it also gives the default
// button, so "Check!" would look the same with the focus as without.
#include <QProxyStyle>

class QPainter;
class QRect;
class QStyleOption;

namespace platform::qt {

// Whether the option's control should show its focus mark now.
bool ShowsFocusMark(const QStyleOption& option);
void DrawFocusMark(QPainter& painter, const QRect& rect, const QColor& colour);

class TFocusMarkStyle : public QProxyStyle {
 public:
  // Takes ownership of base.
  explicit TFocusMarkStyle(QStyle* base) : QProxyStyle(base) {}
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

}  // namespace platform::qt
