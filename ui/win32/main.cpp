#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <exception>

#include "Form.h"
#include "platform/win32/Wide.h"

// The signature table has been built by static initialisation by now.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // The folder browser's new look runs on COM, in this thread's apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  int code = 1;
  try {
    win32window::TForm1 form(instance);
    form.Show(show);
    code = form.Run();
  } catch (...) {
    MessageBoxW(nullptr, platform::win32::Widen(ErrorMessage(std::current_exception())).c_str(), L"Veltrane",
                MB_OK | MB_ICONERROR);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}
