#pragma once
// The main window on Win32: the layout's controls, drawn by the system, driving
// the behaviour of MainWindow.h. Positions and the font follow the monitor's DPI.
#include <windows.h>

#include <memory>
#include <string>

#include "Dialogs.h"
#include "Layout.h"
#include "MainWindow.h"
#include "Parts.h"
#include "platform/win32/MessagePoster.h"

namespace win32window {

class TForm1 {
 public:
  // Makes the window, hidden, with its controls and its behaviour; throws when
  // the system refuses.
  explicit TForm1(HINSTANCE instance);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  void Show(int how);
  // The message loop, until the window is gone. Returns the exit code.
  int Run();

  HWND Handle() const { return window_; }
  HWND Control(ControlId id) const { return GetDlgItem(window_, id); }
  TMainWindow& Window() { return *behaviour_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  // Keys the window gives a meaning of its own, before the control with the
  // focus sees them. True when the key was taken.
  bool TakeKey(const MSG& message);
  void FollowFocus();
  window::Focus FocusOf(HWND control) const;
  // Runs a handler; an error that escapes it goes to the error box.
  template <class Handler>
  void Guarded(Handler handler);

  int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }
  void MakeFont();
  // Places every control for the client area's size at the current DPI.
  void Layout();
  void FitLabel(ControlId id);
  void DrawLine(const DRAWITEMSTRUCT& item) const;
  // The tooltip with the whole line of the row under the mouse.
  void MakeTip();
  void FitTipWidth();
  // Moves the tooltip's tool onto the row at a point of the list's client area.
  void FollowTip(POINT client);
  // The rows moved under the mouse: the next move finds its row again.
  void ForgetTipRow();
  void PopupAt(POINT screen);
  void PopupFromKeyboard();
  void Dropped(HDROP drop);

  HINSTANCE instance_;
  HWND window_ = nullptr;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HMENU popup_ = nullptr;
  HWND tip_ = nullptr;
  // The row the tooltip's tool lies on: -1 for none, NoTipRow before a move.
  static constexpr long long NoTipRow = -2;
  long long tipRow_ = NoTipRow;
  std::wstring tipText_;
  HWND lastFocus_ = nullptr;
  HWND restoreFocus_ = nullptr;
  std::unique_ptr<TWin32Dialogs> dialogs_;
  std::shared_ptr<platform::win32::TMessagePoster> poster_;
  struct Components;
  std::unique_ptr<Components> parts_;
  std::unique_ptr<TMainWindow> behaviour_;
};

}  // namespace win32window
