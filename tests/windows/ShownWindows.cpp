// Run by window-stage.sh beside the window, in the same Wine prefix: prints
// each top-level window that shows on the screen as its class, a tab and its
// text in UTF-8, one a line. An open menu is "#32768"; a tooltip gives the text
// it shows, as the system hands it over.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/Wide.h"

int wmain() {
  // Lines end in LF alone, as the script reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<HWND> shown;
  EnumWindows(
      [](HWND window, LPARAM found) -> BOOL {
        if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&shown));
  for (const HWND window : shown) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    // Sent, not read from the window's title: a tooltip answers with its text.
    // A program that hangs gives no text rather than hanging this one.
    std::wstring text;
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length) && length > 0) {
      text.assign(length + 1, L'\0');
      DWORD_PTR got = 0;
      if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                               SMTO_ABORTIFHUNG, 5000, &got))
        got = 0;
      text.resize(got);
    }
    const std::string line = platform::win32::Narrow(name) + "\t" + platform::win32::Narrow(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}
