#pragma once
// The gauge: a bar from 0 to 100 percent with the percentage written over it,
// black on white, in a single black border. The text turns white where the bar
// runs under it, so that it stays readable at every percentage.
#include <windows.h>

namespace win32window {

// Registers the gauge's window class once; its windows take WM_SETFONT.
void RegisterGaugeClass(HINSTANCE instance);
// 0 to 100; values outside are clamped.
void SetGaugePercent(HWND gauge, int percent);
int GaugePercent(HWND gauge);

}  // namespace win32window
