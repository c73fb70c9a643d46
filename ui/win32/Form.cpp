/*
 * Builds the main Win32 window. It registers the window class, creates the child controls from the
 * Places table, and hands them, wrapped as win32parts together with the dialogs and a message
 * poster, to TMainWindow, which decides what every click, key and drop does. Proc finds the TForm1
 * through GWLP_USERDATA, which is set at WM_NCCREATE, and routes each message to Handle. Handle
 * turns button, menu, drop and poster-wake messages into behaviour calls run inside Guarded, so
 * that exceptions end in HandlerFailed. The owner-drawn list box paints lines from the behaviour's
 * TLineList, and ListProc drives one tooltip whose rectangle FollowTip and ForgetTipRow keep on
 * the row under the mouse. All sizes are design units passed through Scale for the window's DPI,
 * and MakeFont and Layout run again when that DPI changes.
 */
#include "Form.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <climits>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Gauge.h"
#include "ReadableText.h"
#include "platform/win32/Wide.h"

namespace win32window {

using platform::win32::Narrow;
using platform::win32::Widen;
using window::Focus;
using window::Key;

namespace {

constexpr wchar_t WindowClass[] = L"VeltraneWindow";
// This must be the same style that CreateWindowExW gets. AdjustWindowRectExForDpi uses it to turn
// the design client size into outer sizes, both here and in WM_GETMINMAXINFO.
constexpr DWORD WindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// The icon every Veltrane program carries in its resources.
constexpr int IconResource = 1;

// Enumerates the font families that match the face. The callback sets the flag through LPARAM, so
// found stays false when nothing matches.
bool SystemHasFace(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM seen) -> int {
        *reinterpret_cast<bool*>(seen) = true;
        // Returning 0 stops the enumeration at the first match.
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// Loads the resource icon at the size the metric has for the given DPI, which need not be the
// system's own DPI.
HICON WindowIcon(HINSTANCE instance, int metric, UINT dpi) {
  const int size = GetSystemMetricsForDpi(metric, dpi);
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IconResource), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

// The list box takes the thumb's position from a 16-bit field, which wraps
// past 65,535 lines: the scroll bar's own 32-bit position is used instead, so
// that dragging the thumb reaches the last line. The row tooltip sees the mouse
// here, and is told when the row under it may have changed.
LRESULT CALLBACK TForm1::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  // data is the this pointer that the constructor passed to SetWindowSubclass.
  auto& form = *reinterpret_cast<TForm1*>(data);
  if (message == WM_VSCROLL && (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION)) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS;
    // When GetScrollInfo fails, the message goes on to the switch and then to the list's own
    // handling.
    if (GetScrollInfo(list, SB_VERT, &info)) {
      SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(info.nTrackPos), 0);
      // The top row has changed under the mouse, so the tip's row no longer holds.
      form.ForgetTipRow();
      return 0;
    }
  }
  switch (message) {
    case WM_NOTIFY: {
      auto& tip = *reinterpret_cast<NMTTDISPINFOW*>(lParam);
      // The tool's hwnd is the list box, so its text request arrives here. Any other notification
      // goes on to DefSubclassProc.
      if (tip.hdr.hwndFrom != form.tip_ || tip.hdr.code != TTN_GETDISPINFOW) break;
      // The text is kept in tipText_ because the tooltip reads lpszText after this returns. A
      // negative row gives an empty text.
      form.tipText_ = form.behaviour_ && form.tipRow_ >= 0
                          ? Widen(form.behaviour_->RowTip(static_cast<size_t>(form.tipRow_)))
                          : std::wstring();
      tip.lpszText = form.tipText_.data();
      tip.hinst = nullptr;
      return 0;
    }
    case WM_MOUSEMOVE:
      // The tool's rectangle is moved to the new row before the move is relayed, so the tooltip
      // judges it against the right row.
      form.FollowTip({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      [[fallthrough]];
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: {
      // TTM_RELAYEVENT needs a full MSG with the message's time and screen point. The break still
      // lets the list handle the click itself.
      MSG relayed{list, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
      const DWORD at = GetMessagePos();
      relayed.pt = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
      SendMessageW(form.tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
      break;
    }
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_SIZE:
    case LB_SETTOPINDEX:
    case LB_SETCOUNT:
    case LB_RESETCONTENT:
      // The rows move, or their lines change, under a mouse that stays.
      form.ForgetTipRow();
      break;
    default:
      break;
  }
  return DefSubclassProc(list, message, wParam, lParam);
}

struct TForm1::Components {
  // Each wrapper gets its control's handle. The list box reads its lines through the behaviour on
  // every call and opens the menu through PopupFromKeyboard, and perf's callback refits its width.
  explicit Components(TForm1& f)
      : button1(f.Control(IdButton1)), edit(f.Control(IdEdit)), button2(f.Control(IdButton2)),
        mode1(f.Control(IdMode1)), mode2(f.Control(IdMode2XA)), button3(f.Control(IdButton3)),
        label2(f.Control(IdLabel2)), stepList(f.Control(IdStepList)), gauge(f.Control(IdGauge)),
        fileName(f.Control(IdFileName), nullptr),
        listBox(f.Control(IdListBox), [&f]() -> const TLineList& { return f.Window().Lines(); },
                [&f] { f.PopupFromKeyboard(); }),
        perf(f.Control(IdPerf), [&f] { f.FitLabel(IdPerf); }) {}
  window::Components All(window::Dialogs& dialogs) {
    // The order of these members must follow the order of window::Components' fields.
    return {button1, edit, button2, mode1, mode2, button3, label2, stepList, gauge, fileName, listBox, perf, dialogs};
  }
  win32parts::Button button1;
  win32parts::Edit edit;
  win32parts::Button button2;
  win32parts::CheckBox mode1;
  win32parts::CheckBox mode2;
  win32parts::Button button3;
  win32parts::Shown label2;
  win32parts::DropDownList stepList;
  win32parts::Gauge gauge;
  win32parts::Label fileName;
  win32parts::ListBox listBox;
  win32parts::Label perf;
};

// Order matters here. The window is created with this so Proc can store it at WM_NCCREATE, and the
// controls exist before the font, sizes and layout reach them. The behaviour comes last, so
// handlers that check behaviour_ ignore the messages that arrive before it.
TForm1::TForm1(HINSTANCE instance) : instance_(instance) {
  RegisterGaugeClass(instance);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Proc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  // The class icons are loaded at 96 DPI. MakeFont sets the window's own icons for its actual DPI.
  windowClass.hIcon = WindowIcon(instance, SM_CXICON, 96);
  windowClass.hIconSm = WindowIcon(instance, SM_CXSMICON, 96);
  windowClass.lpszClassName = WindowClass;
  RegisterClassExW(&windowClass);

  window_ = CreateWindowExW(0, WindowClass, L"Veltrane", WindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (window_ == nullptr) throw std::runtime_error("The window could not be made: " + platform::win32::ErrorText(GetLastError()));
  const UINT dpi = GetDpiForWindow(window_);
  // GetDpiForWindow gives 0 on failure, which would make every Scale result zero, so 96 is used
  // instead.
  dpi_ = dpi != 0 ? dpi : 96;

  // Children are created at zero size. Layout gives them their places once the font and window
  // size are set.
  for (const Place& place : Places) {
    CreateWindowExW(place.exStyle, place.windowClass, place.caption, place.style, 0, 0, 0, 0, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), instance, nullptr);
  }
  for (const wchar_t* step : {L"1", L"2", L"4"})
    SendMessageW(Control(IdStepList), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(step));
  // Index 2 selects "4".
  SendMessageW(Control(IdStepList), CB_SETCURSEL, 2, 0);
  SendMessageW(Control(IdMode1), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(Control(IdMode2XA), BM_SETCHECK, BST_CHECKED, 0);
  MakeTip();
  SetWindowSubclass(Control(IdListBox), ListProc, 1, reinterpret_cast<DWORD_PTR>(this));

  popup_ = CreatePopupMenu();
  AppendMenuW(popup_, MF_STRING, IdSaveLog, L"Save log to file\tCtrl+S");

  MakeFont();
  // The scaled design client size becomes an outer size for this DPI, and the window is placed at
  // the scaled design position.
  RECT outer{0, 0, Scale(DesignClientWidth), Scale(DesignClientHeight)};
  AdjustWindowRectExForDpi(&outer, WindowStyle, FALSE, 0, dpi_);
  SetWindowPos(window_, nullptr, Scale(196), Scale(207), outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
  // A file or folder dropped anywhere on the window is taken as the buttons
  // take a chosen one.
  DragAcceptFiles(window_, TRUE);

  // Dialogs and poster need the window's handle, and the behaviour needs both of them and the
  // parts, so it is built last.
  dialogs_ = std::make_unique<TWin32Dialogs>(window_);
  poster_ = platform::win32::TMessagePoster::Create(window_);
  parts_ = std::make_unique<Components>(*this);
  behaviour_ = std::make_unique<TMainWindow>(parts_->All(*dialogs_), poster_);
}

TForm1::~TForm1() {
  // The behaviour stops the scan before the controls it drives go.
  behaviour_.reset();
  // WM_CLOSE may already have destroyed the window, and the tip is owned by it, so each is checked
  // with IsWindow first.
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  if (tip_ != nullptr && IsWindow(tip_)) DestroyWindow(tip_);
  if (popup_ != nullptr) DestroyMenu(popup_);
  if (font_ != nullptr) DeleteObject(font_);
}

void TForm1::Show(int how) {
  ShowWindow(window_, how);
  UpdateWindow(window_);
  // Button1 takes the focus first, and FollowFocus tells the behaviour about it.
  SetFocus(Control(IdButton1));
  FollowFocus();
}

int TForm1::Run() {
  MSG message;
  int got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    if (!TakeKey(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Focus can change inside any dispatched message, so it is checked again after each one.
    FollowFocus();
  }
  // GetMessageW gives 0 for WM_QUIT, whose wParam is PostQuitMessage's 0, and -1 on failure, which
  // returns 1.
  return got == 0 ? static_cast<int>(message.wParam) : 1;
}

template <class Handler>
void TForm1::Guarded(Handler handler) {
  try {
    handler();
  } catch (...) {
    if (behaviour_) behaviour_->HandlerFailed(std::current_exception());
  }
}

LRESULT CALLBACK TForm1::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // lpCreateParams is the this that the constructor passed. Messages that arrive before
  // WM_NCCREATE find no pointer and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return form->Handle(message, wParam, lParam);
}

LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // The wake message is registered at run time, so it cannot be a case label and is tested before
  // the switch.
  if (message == platform::win32::TMessagePoster::WakeMessage()) {
    if (poster_) Guarded([this] { poster_->Drain(); });
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      if (!behaviour_) break;
      // Buttons send BN_CLICKED. Code 0 with lParam 0 is the form in which PopupAt posts the
      // menu's choice.
      if (HIWORD(wParam) == BN_CLICKED || (lParam == 0 && HIWORD(wParam) == 0)) {
        switch (LOWORD(wParam)) {
          case IdButton1: Guarded([this] { behaviour_->Button1Click(); }); return 0;
          case IdButton2: Guarded([this] { behaviour_->Button2Click(); }); return 0;
          case IdButton3: Guarded([this] { behaviour_->Button3Click(); }); return 0;
          case IdSaveLog: Guarded([this] { behaviour_->Savelogtofile1Click(); }); return 0;
          default: break;
        }
      }
      break;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Only the list box is owner-drawn. TRUE tells the system the item has been drawn.
      if (item.CtlID != IdListBox) break;
      DrawLine(item);
      return TRUE;
    }
    case WM_CONTEXTMENU:
      // The keyboard's menu keys come through TakeKey, which knows the focus.
      if (reinterpret_cast<HWND>(wParam) == Control(IdListBox) && lParam != -1) {
        PopupAt({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
      }
      break;
    case WM_DROPFILES:
      // Dropped calls DragFinish itself.
      Dropped(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      // The window cannot be dragged smaller than the design client size at the current DPI.
      RECT outer{0, 0, Scale(DesignClientWidth), Scale(DesignClientHeight)};
      AdjustWindowRectExForDpi(&outer, WindowStyle, FALSE, 0, dpi_);
      auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
      limits.ptMinTrackSize = {outer.right - outer.left, outer.bottom - outer.top};
      return 0;
    }
    case WM_DPICHANGED: {
      // HIWORD holds the new DPI. dpi_ is set before SetWindowPos because its WM_SIZE runs Layout,
      // which scales with it.
      dpi_ = HIWORD(wParam);
      MakeFont();
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      FitTipWidth();
      return 0;
    }
    case WM_ACTIVATE:
      // The focused child is kept on deactivation, so WM_SETFOCUS can restore it when the window
      // comes back.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) restoreFocus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      // Back to the control that had the focus, as a dialog does.
      SetFocus(restoreFocus_ != nullptr && IsWindow(restoreFocus_) ? restoreFocus_ : Control(IdButton1));
      return 0;
    case WM_CLOSE:
      // The behaviour shuts down before the window and its controls are destroyed. WM_DESTROY then
      // ends Run's loop.
      if (behaviour_) behaviour_->ShutDown();
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

Focus TForm1::FocusOf(HWND control) const {
  // A null handle, or any control without its own case, counts as Other.
  if (control == nullptr) return Focus::Other;
  switch (GetDlgCtrlID(control)) {
    case IdButton1: return Focus::Button1;
    case IdButton2: return Focus::Button2;
    case IdButton3: return Focus::Button3;
    case IdListBox: return Focus::ListBox;
    default: return Focus::Other;
  }
}

void TForm1::FollowFocus() {
  if (!behaviour_) return;
  const HWND focus = GetFocus();
  // Nothing is reported when the focus has not moved or lies in another window, such as a dialog.
  // Focus on the window itself is remembered but not reported.
  if (focus == lastFocus_ || (focus != nullptr && focus != window_ && !IsChild(window_, focus))) return;
  lastFocus_ = focus;
  if (focus != nullptr && IsChild(window_, focus)) behaviour_->FocusMoved(FocusOf(focus));
}

bool TForm1::TakeKey(const MSG& message) {
  if ((message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) || !behaviour_) return false;
  // Only keys for this window or its children are taken. Any other message is dispatched normally.
  if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
  // GetKeyState sets the high bit for a key that is down, which makes the value negative.
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
  const HWND focused = GetFocus();
  // An open drop-down list keeps Enter and Tab for its choice.
  const bool listOpen = focused == Control(IdStepList) && SendMessageW(focused, CB_GETDROPPEDSTATE, 0, 0) != 0;
  const Focus focus = FocusOf(focused);
  std::optional<Key> key;
  switch (message.wParam) {
    case VK_RETURN:
      if (!ctrl && !alt && !shift && !listOpen) key = Key::Enter;
      break;
    case VK_TAB:
      if (!ctrl && !alt && !listOpen) {
        // Tab is handled here, since the loop has no dialog manager. Shift moves backward, and the
        // edit's text is selected on arrival. The key is kept even when there is no next control.
        const HWND next = GetNextDlgTabItem(window_, focused, shift);
        if (next != nullptr) SetFocus(next);
        if (next == Control(IdEdit)) SendMessageW(next, EM_SETSEL, 0, -1);
        return true;
      }
      break;
    case VK_F10:
      // Shift+F10 and the Apps key both ask for the context menu.
      if (shift && !ctrl && !alt) key = Key::ShiftF10;
      break;
    case VK_APPS:
      key = Key::Menu;
      break;
    case 'S':
      if (ctrl && !alt && !shift) key = Key::CtrlS;
      break;
    default:
      break;
  }
  // Unmapped keys go on to TranslateMessage. If KeyPressed throws, taken stays false and the key
  // is dispatched as usual.
  if (!key) return false;
  bool taken = false;
  Guarded([&] { taken = behaviour_->KeyPressed(*key, focus); });
  return taken;
}

void TForm1::MakeFont() {
  // The old font is deleted only after every control has been switched to the new one.
  const HFONT old = font_;
  LOGFONTW face{};
  if (SystemHasFace(FontFace)) {
    // A negative height asks for a character height in pixels. For example, 9 points at 144 DPI
    // gives -MulDiv(9, 144, 72) = -18.
    face.lfHeight = -MulDiv(FontPoints, static_cast<int>(dpi_), 72);
    face.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(face.lfFaceName, FontFace, LF_FACESIZE);
  } else {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // If the per-DPI query fails, the system-DPI metrics are used instead.
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi_))
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    face = metrics.lfMessageFont;
  }
  font_ = CreateFontIndirectW(&face);
  for (const Place& place : Places) SendMessageW(Control(place.id), WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  SendMessageW(Control(IdListBox), LB_SETITEMHEIGHT, 0, Scale(ListItemHeight));
  // The closed box's height is its field's plus its border.
  SendMessageW(Control(IdStepList), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scale(21) - 6);
  SendMessageW(Control(IdStepList), CB_SETITEMHEIGHT, 0, Scale(StepItemHeight));
  // The window's icons are reloaded at the new DPI's sizes.
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(WindowIcon(instance_, SM_CXICON, dpi_)));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(WindowIcon(instance_, SM_CXSMICON, dpi_)));
  if (old != nullptr) DeleteObject(old);
}

void TForm1::Layout() {
  RECT client;
  // Nothing is placed while the client area has no width, as when the window is minimized or not
  // yet sized.
  if (!GetClientRect(window_, &client) || client.right == 0) return;
  for (const Place& place : Places) {
    const int left = Scale(place.left);
    int top = Scale(place.top), width = Scale(place.width), height = Scale(place.height);
    // StretchRight keeps the design's right margin. A control at left 10 and width 100 in a
    // 500-wide design keeps Scale(390) between its right edge and the client's.
    if (place.anchors & StretchRight)
      width = client.right - Scale(DesignClientWidth - place.left - place.width) - left;
    if (place.anchors & StretchDown)
      height = client.bottom - Scale(DesignClientHeight - place.top - place.height) - top;
    // MoveDown keeps the control's design distance from the bottom edge.
    if (place.anchors & MoveDown) top = client.bottom - Scale(DesignClientHeight - place.top);
    // The drop-down list's open list lies below its field.
    if (place.id == IdStepList) height += Scale(3 * StepItemHeight + 4);
    SetWindowPos(Control(place.id), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The SetWindowPos calls above gave these labels their design widths, so they are fitted to
  // their text again.
  FitLabel(IdLabel2);
  FitLabel(IdPerf);
}

// The width is the text's extent in font_, or Scale(EmptyLabelWidth) when there is no text.
// Position and height are kept.
void TForm1::FitLabel(ControlId id) {
  const HWND label = Control(id);
  const std::wstring text = win32parts::WindowText(label);
  int width = Scale(EmptyLabelWidth);
  if (!text.empty()) {
    const HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(dc, font_);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    width = extent.cx;
  }
  RECT now;
  GetWindowRect(label, &now);
  SetWindowPos(label, nullptr, 0, 0, width, now.bottom - now.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::DrawLine(const DRAWITEMSTRUCT& item) const {
  const HDC dc = item.hDC;
  if (!behaviour_) return;
  const TLineList& lines = behaviour_->Lines();
  // itemID is -1 when the empty list draws only its focus. The count check also covers an item
  // beyond the lines the behaviour now holds.
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= lines.Count()) {
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &item.rcItem);
    return;
  }
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const std::string_view line = lines[item.itemID];
  // Red for warnings, black for the rest, selected or not.
  SetTextColor(dc, ColourOf(line) == LineColour::Red ? RGB(255, 0, 0) : RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  const HGDIOBJ old = SelectObject(dc, font_);
  // Invalid bytes and control characters are drawn as \xHH escapes, as ReadableText gives them.
  const std::wstring text = Widen(ReadableText(line));
  TextOutW(dc, item.rcItem.left + Scale(2), item.rcItem.top, text.c_str(), static_cast<int>(text.size()));
  SelectObject(dc, old);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &item.rcItem);
}

void TForm1::MakeTip() {
  // No prefix: a line's "&" is shown, not taken for an access key.
  tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_,
                         nullptr);
  // Without a tip, FollowTip, ForgetTipRow and FitTipWidth all return at once.
  if (tip_ == nullptr) return;
  // One tool whose rectangle is the row under the mouse, empty over no row;
  // its text is asked for each time it shows.
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Control(IdListBox);
  // FollowTip and ForgetTipRow find the tool again by this list handle and id.
  tool.uId = 1;
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // A long path takes longer to read than the usual five seconds.
  SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(SHRT_MAX, 0));
  FitTipWidth();
}

void TForm1::FitTipWidth() {
  if (tip_ == nullptr) return;
  // A line longer than the screen wraps instead of running off it.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // If the monitor cannot be read, Scale(640) is used; otherwise the work area's width less
  // Scale(16).
  int width = Scale(640);
  if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor))
    width = monitor.rcWork.right - monitor.rcWork.left - Scale(16);
  SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, width);
}

void TForm1::FollowTip(POINT client) {
  if (tip_ == nullptr || !behaviour_) return;
  const HWND list = Control(IdListBox);
  // Counted from the top row: LB_ITEMFROMPOINT gives the row in 16 bits.
  RECT area;
  GetClientRect(list, &area);
  const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  const LRESULT height = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
  long long row = -1;
  // The row is the top index plus y divided by the item height. For example, top 70,000, height 16
  // and y 40 give row 70,002. A row past the last line becomes -1.
  if (top >= 0 && height > 0 && PtInRect(&area, client)) {
    row = static_cast<long long>(top) + client.y / height;
    if (static_cast<unsigned long long>(row) >= behaviour_->Lines().Count()) row = -1;
  }
  // The same row keeps its tip showing. A new row hides the tip and moves the tool to that row's
  // rectangle, or to an empty one for -1.
  if (row == tipRow_) return;
  tipRow_ = row;
  SendMessageW(tip_, TTM_POP, 0, 0);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = list;
  tool.uId = 1;
  if (row >= 0) SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&tool.rect));
  SendMessageW(tip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::ForgetTipRow() {
  // The tool's rectangle is emptied and the tip hidden. The next FollowTip then sets the rectangle
  // from the row it finds.
  if (tip_ == nullptr || tipRow_ == NoTipRow) return;
  tipRow_ = NoTipRow;
  SendMessageW(tip_, TTM_POP, 0, 0);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Control(IdListBox);
  tool.uId = 1;
  SendMessageW(tip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::PopupAt(POINT screen) {
  // The list owns its menu, as the system's edit control owns its own. When the
  // focus leaves the window for the menu (Wine, under a window manager whose
  // focus follows the mouse, once the menu opens under it), the window gets
  // WM_CANCELMODE, and DefWindowProc then ends the menus the window owns, not
  // its controls'. The choice comes back here and goes to the window as a
  // menu's command would, after the click that opened the menu is done.
  const int chosen = TrackPopupMenu(popup_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                    screen.x, screen.y, 0, Control(IdListBox), nullptr);
  if (chosen != 0) PostMessageW(window_, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

void TForm1::PopupFromKeyboard() {
  // Under the current line, else at the list's top left.
  const HWND list = Control(IdListBox);
  POINT at{Scale(2), Scale(2)};
  // LB_GETCARETINDEX gives a negative value when there is no caret.
  const auto caret = SendMessageW(list, LB_GETCARETINDEX, 0, 0);
  RECT line;
  if (caret >= 0 && SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(caret), reinterpret_cast<LPARAM>(&line)) != LB_ERR) {
    RECT client;
    GetClientRect(list, &client);
    // The menu opens under the line only when the whole line is inside the visible area.
    if (line.top >= 0 && line.bottom <= client.bottom) at = {line.left + Scale(2), line.bottom};
  }
  ClientToScreen(list, &at);
  PopupAt(at);
}

void TForm1::Dropped(HDROP drop) {
  // Only the first dropped item is used. The length excludes the terminating null, so the buffer
  // holds one more.
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  std::wstring name(length + 1, L'\0');
  DragQueryFileW(drop, 0, name.data(), length + 1);
  DragFinish(drop);
  name.resize(length);
  // DragFinish has already run, so the drop is released before the behaviour sees the name. An
  // empty name is ignored.
  if (!name.empty()) Guarded([&] { behaviour_->Dropped(Narrow(name)); });
}

}  // namespace win32window
