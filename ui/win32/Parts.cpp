/*
 * Adapts each window component to a system control by sending it window messages, with Widen and
 * Narrow converting texts between UTF-8 and UTF-16.
 */
#include "Parts.h"

#include <vector>

#include "Gauge.h"
#include "platform/win32/Wide.h"

namespace win32parts {

using platform::win32::Narrow;
using platform::win32::Widen;

std::wstring WindowText(HWND control) {
  // One extra element leaves room for the terminator, and a zero or negative copy count from
  // GetWindowTextW yields an empty string.
  std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  const int n = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  return std::wstring(text.data(), static_cast<size_t>(n > 0 ? n : 0));
}

void Button::SetDefaultLook(bool isDefault) {
  // The TRUE in lParam makes the button redraw in its new style at once.
  SendMessageW(button_, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

std::string Edit::Text() const { return Narrow(WindowText(edit_)); }

void Edit::SetText(const std::string& text) { SetWindowTextW(edit_, Widen(text).c_str()); }

void Gauge::SetProgress(int percent) { win32window::SetGaugePercent(gauge_, percent); }

void Label::SetText(const std::string& text) {
  SetWindowTextW(label_, Widen(text).c_str());
  if (resized_) resized_();
}

void ListBox::LinesChanged() {
  const auto before = static_cast<size_t>(SendMessageW(list_, LB_GETCOUNT, 0, 0));
  // The box holds no data, only a row count, so the count alone decides whether it needs updating.
  const size_t count = lines_().Count();
  if (count == before) return;
  // A cleared list starts at its top again.
  if (count == 0) SendMessageW(list_, LB_RESETCONTENT, 0, 0);
  else SendMessageW(list_, LB_SETCOUNT, count, 0);
  // Rows that came into view, or went, need drawing; the box may not know.
  InvalidateRect(list_, nullptr, count < before);
}

}  // namespace win32parts
