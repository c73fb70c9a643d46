#pragma once
// The window's controls as the layout places them, at 96 dots per inch, in the
// tab order: the controls are created in this order, and Tab follows it.
#include <windows.h>

namespace win32window {

// How a control follows the client area's right and bottom edges; its left
// edge always stays.
enum Anchor : unsigned { StretchRight = 1, StretchDown = 2, MoveDown = 4 };

enum ControlId : int {
  IdButton1 = 101,
  IdEdit,
  IdButton2,
  IdMode1,
  IdMode2XA,
  IdListBox,
  IdButton3,
  IdStepList,
  IdLabel2,
  IdGauge,
  IdFileName,
  IdPerf,
  IdSaveLog = 201,
};

struct Place {
  ControlId id;
  const wchar_t* windowClass;
  const wchar_t* caption;
  DWORD style;
  DWORD exStyle;
  int left, top, width, height;
  unsigned anchors;  // left and top always
};

// The client area the places were measured in: the design's 496 x 223 outer
// size less the borders and caption of its time.
constexpr int DesignClientWidth = 488;
constexpr int DesignClientHeight = 189;

inline constexpr wchar_t GaugeClass[] = L"VeltraneGauge";

inline constexpr DWORD Child = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD Tab = WS_TABSTOP;

inline constexpr Place Places[] = {
    {IdButton1, L"BUTTON", L"Select file", Child | Tab | BS_PUSHBUTTON, 0, 8, 8, 65, 20, 0},
    {IdEdit, L"EDIT", L"", Child | Tab | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 88, 8, 225, 21, 0},
    {IdButton2, L"BUTTON", L"Check!", Child | Tab | BS_DEFPUSHBUTTON, 0, 320, 8, 57, 20, 0},
    {IdMode1, L"BUTTON", L"Mode 1", Child | Tab | BS_AUTOCHECKBOX, 0, 384, 8, 73, 17, 0},
    {IdMode2XA, L"BUTTON", L"Mode2 / XA", Child | Tab | BS_AUTOCHECKBOX, 0, 384, 24, 97, 17, 0},
    // Virtual: the lines stay in the window's own list; the box only draws them.
    {IdListBox, L"LISTBOX", nullptr,
     Child | Tab | WS_VSCROLL | LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
     WS_EX_CLIENTEDGE, 8, 80, 457, 92, StretchRight | StretchDown},
    {IdButton3, L"BUTTON", L"Select dir", Child | Tab | BS_PUSHBUTTON, 0, 8, 32, 65, 20, 0},
    // The height is the closed box's; the open list below it is added when made.
    {IdStepList, L"COMBOBOX", nullptr, Child | Tab | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 184, 32, 41, 21, 0},
    {IdLabel2, L"STATIC", L"Signature aligment", Child | SS_LEFT | SS_NOPREFIX, 0, 88, 32, 87, 13, 0},
    {IdGauge, GaugeClass, nullptr, WS_CHILD, 0, 80, 32, 297, 17, 0},
    {IdFileName, L"STATIC", L"", Child | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 8, 56, 473, 13, StretchRight},
    {IdPerf, L"STATIC", L"", Child | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 8, 176, 3, 13, MoveDown},
};

// Sizes the layout gives that are not places.
constexpr int ListItemHeight = 16;
constexpr int StepItemHeight = 13;
constexpr int EmptyLabelWidth = 3;
constexpr int FontPoints = 8;
inline constexpr wchar_t FontFace[] = L"MS Sans Serif";

}  // namespace win32window
