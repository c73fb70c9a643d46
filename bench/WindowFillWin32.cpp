// The Windows window's list under load: 1,010,000 lines handed over from a
// thread as a scan hands them, until the list box counts them all and has drawn
// them; then the memory the process holds, and whether the last line can be
// scrolled to. Writes seconds and MiB to window-fill.txt. Every line is black
// but the last, which is red. With "--stay" the window stays open after that,
// and Alt+F4 writes the top line's index to window-top.txt before it closes.
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "results/ResultLines.h"
#include "win32/Form.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
  constexpr size_t Lines = 1010000;
  win32window::TForm1 form(instance);
  form.Show(SW_SHOWNORMAL);
  const HWND list = form.Control(win32window::IdListBox);
  const auto view = form.Window().View();
  const auto start = std::chrono::steady_clock::now();
  std::thread scan([&] {
    view->SetScanningLook(true);
    for (size_t i = 0; i + 1 < Lines; ++i) view->AddResult(OkResult("C:\\bench\\file" + std::to_string(i) + ".bin"));
    view->AddResult(SignatureResult(2048, "C:\\bench\\last.bin", 1));
    view->SetScanningLook(false);
  });
  MSG message;
  while (static_cast<size_t>(SendMessageW(list, LB_GETCOUNT, 0, 0)) < Lines && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  UpdateWindow(list);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  scan.join();
  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  // As the End key would.
  SendMessageW(list, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
  const auto top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  SendMessageW(list, LB_SETTOPINDEX, 0, 0);
  char report[256];
  std::snprintf(report, sizeof report, "lines %zu filled in %.2f s; working set %.1f MiB, peak %.1f MiB; top line after scrolling to the end %lld\n",
                static_cast<size_t>(SendMessageW(list, LB_GETCOUNT, 0, 0)), seconds,
                static_cast<double>(memory.WorkingSetSize) / 1048576.0, static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0,
                static_cast<long long>(top));
  // A program of the windows subsystem has no console: the report goes to a file beside it.
  if (FILE* out = std::fopen("window-fill.txt", "w")) {
    std::fputs(report, out);
    std::fclose(out);
  }
  if (std::wstring_view(arguments) == L"--stay") {
    // Alt+F4 comes after whatever the user did before it: the top line then
    // is where that left the list.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4) {
        if (FILE* out = std::fopen("window-top.txt", "w")) {
          std::fprintf(out, "%lld\n", static_cast<long long>(SendMessageW(list, LB_GETTOPINDEX, 0, 0)));
          std::fclose(out);
        }
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  form.Window().ShutDown();
  return 0;
}
