/*
 * Draws a custom gauge window class that keeps its state in the window's own extra bytes rather
 * than in any C++ object. SetGaugePercent clamps the value, stores it and invalidates the window.
 * WM_SETFONT stores the font handle. WM_PAINT then reads both slots back and paints the frame, the
 * bar and the percentage text. The text is drawn twice over the same rectangle, each time clipped
 * to one side of the bar's edge, so a single glyph can be half black and half white.
 */
#include "Gauge.h"

#include <algorithm>
#include <string>

#include "Layout.h"

namespace win32window {
namespace {

// The window's extra bytes: the percentage, then the font.
constexpr int PercentSlot = 0;
// The font slot sits right after the percentage slot, which is why RegisterGaugeClass reserves two
// LONG_PTRs of extra bytes.
constexpr int FontSlot = sizeof(LONG_PTR);

void Paint(HWND gauge, HDC dc) {
  RECT frame;
  GetClientRect(gauge, &frame);
  RECT inner = frame;
  InflateRect(&inner, -1, -1);
  const int percent = GaugePercent(gauge);
  RECT bar = inner;
  // Integer division rounds down: an inner width of 295 at 50 percent gives a bar of 295 * 50 /
  // 100 = 147 pixels.
  bar.right = inner.left + (inner.right - inner.left) * percent / 100;

  FillRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

  const std::wstring text = std::to_wstring(percent) + L"%";
  // This is whatever handle WM_SETFONT last stored, and the old font is selected back afterwards.
  const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(gauge, FontSlot)));
  SetBkMode(dc, TRANSPARENT);
  const auto drawClipped = [&](const RECT& clip, COLORREF colour) {
    // At 0 percent the bar is empty, and at 100 percent the unfilled part is, so that pass draws
    // nothing.
    if (clip.right <= clip.left) return;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetTextColor(dc, colour);
    RECT where = inner;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &where,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    RestoreDC(dc, saved);
  };
  // The unfilled part begins where the bar ends, so the two clips meet without overlapping.
  RECT empty = inner;
  empty.left = bar.right;
  drawClipped(empty, RGB(0, 0, 0));
  drawClipped(bar, RGB(255, 255, 255));
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK GaugeProc(HWND gauge, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(gauge, &ps);
      Paint(gauge, dc);
      EndPaint(gauge, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_SETFONT:
      SetWindowLongPtrW(gauge, FontSlot, static_cast<LONG_PTR>(wParam));
      // LOWORD(lParam) is WM_SETFONT's redraw flag, so the gauge repaints only when the sender
      // asks for it.
      if (LOWORD(lParam)) InvalidateRect(gauge, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrW(gauge, FontSlot);
  }
  return DefWindowProcW(gauge, message, wParam, lParam);
}

}  // namespace

void RegisterGaugeClass(HINSTANCE instance) {
  WNDCLASSEXW gaugeClass{};
  gaugeClass.cbSize = sizeof gaugeClass;
  gaugeClass.lpfnWndProc = GaugeProc;
  gaugeClass.hInstance = instance;
  gaugeClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // Two LONG_PTR slots: PercentSlot at offset 0 and FontSlot after it.
  gaugeClass.cbWndExtra = 2 * sizeof(LONG_PTR);
  gaugeClass.lpszClassName = GaugeClass;
  RegisterClassExW(&gaugeClass);
}

void SetGaugePercent(HWND gauge, int percent) {
  percent = std::clamp(percent, 0, 100);
  // Setting the same value again causes no repaint.
  if (GaugePercent(gauge) == percent) return;
  SetWindowLongPtrW(gauge, PercentSlot, percent);
  InvalidateRect(gauge, nullptr, FALSE);
}

int GaugePercent(HWND gauge) { return static_cast<int>(GetWindowLongPtrW(gauge, PercentSlot)); }

}  // namespace win32window
