// Names outside ASCII on a console: the console writer's own output, and a
// veltrane-scan.exe printing its line for a Cyrillic name, read back from the
// console's screen as the user would see it.
// Run on a console (under Wine: in a terminal, e.g. through script(1)).
// Usage: console_check SCANNER.exe FOLDER VERDICTS-FILE
#include <windows.h>

#include <cstdio>
#include <string>

#include "ConsoleVerdicts.h"
#include "platform/win32/Wide.h"

namespace {

using platform::win32::Widen;

bool Check(const char* what, bool ok, const std::wstring& detail) {
  return console_check::Check(what, ok, platform::win32::Narrow(detail));
}

// Every character on the screen, rows joined.
std::wstring Screen(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return L"(no screen buffer)";
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  std::wstring text(cells, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(console, text.data(), cells, COORD{0, 0}, &read);
  text.resize(read);
  return text;
}

void ClearScreen(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(console, &info);
  DWORD written = 0;
  FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y,
                              COORD{0, 0}, &written);
  SetConsoleCursorPosition(console, COORD{0, 0});
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring scanner, folder;
  if (!console_check::Start(argc, argv, scanner, folder)) return 2;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  bool ok = Check("a console to write on", console != INVALID_HANDLE_VALUE, L"");

  // Cyrillic, Greek and accented Latin: one cell each.
  const std::string text = "\xd0\x98\xd0\xbc\xd1\x8f \xce\xb1\xce\xb2 caf\xc3\xa9";
  ClearScreen(console);
  ok &= Check("the writer takes the text",
              platform::win32::WriteConsoleText(console, text + "\r\n"), L"");
  std::wstring screen = Screen(console);
  ok &= Check("the writer's text shows as written", screen.find(Widen(text)) != std::wstring::npos, screen);

  // The scanner, on this console, with a file whose name is Cyrillic.
  const std::wstring name = folder + L"\\" + Widen("\xd0\xb8\xd0\xbc\xd1\x8f.bin");
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(file);
  ClearScreen(console);
  std::wstring command = L"\"" + scanner + L"\" \"" + name + L"\" \"" + folder + L"\\nowhere.bin\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  DWORD status = 9999;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) {
    if (WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
    else TerminateProcess(process.hProcess, 9998);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  ok &= Check("the scanner ran", status == 2, L"exit status " + std::to_wstring(status));
  screen = Screen(console);
  ok &= Check("the scanner's line shows the name", screen.find(L"File \"" + name + L"\": OK") != std::wstring::npos,
              screen);
  // The missing name goes to standard error, the same console.
  ok &= Check("the scanner's message shows", screen.find(L"nowhere.bin': ") != std::wstring::npos, screen);
  DeleteFileW(name.c_str());
  std::fclose(console_check::Verdicts());
  return ok ? 0 : 1;
}
