/*
 * Draws a dotted focus rectangle over push buttons after the base style has drawn them, only when
 * the keyboard moved the focus; TListBox uses the same two helpers for its own mark.
 */
#include "TFocusMarks.h"

#include <QPainter>
#include <QPen>
#include <QStyleOption>

namespace platform::qt {

bool ShowsFocusMark(const QStyleOption& option) {
  // Both flags are needed, so a focus gained by a mouse click shows no mark.
  return option.state.testFlag(QStyle::State_HasFocus) &&
         option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

void DrawFocusMark(QPainter& painter, const QRect& rect, const QColor& colour) {
  painter.save();
  QPen pen(colour, 1, Qt::DotLine);
  // Cosmetic keeps the dots one pixel wide under any painter transform.
  pen.setCosmetic(true);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // A one-pixel outline drawn on rect as it is would reach one pixel past its right and bottom
  // edges; the shrink keeps it inside.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.restore();
}

void TFocusMarkStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  // The base style draws first so that the mark lands on top of the button.
  QProxyStyle::drawControl(element, option, painter, widget);
  if (element == CE_PushButton && option != nullptr && painter != nullptr && ShowsFocusMark(*option)) {
    DrawFocusMark(*painter, subElementRect(SE_PushButtonFocusRect, option, widget),
                  option->palette.color(QPalette::ButtonText));
  }
}

}  // namespace platform::qt
