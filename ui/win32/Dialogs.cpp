#include "Dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

#include "platform/win32/Wide.h"

namespace win32window {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

constexpr wchar_t Title[] = L"Veltrane";
// Room for a long path, which the dialogs give when the system allows it.
constexpr DWORD NameRoom = 32768;

// Runs one of the file dialogs on `last`, which becomes the chosen name.
template <class Dialog>
std::optional<std::string> RunFileDialog(HWND owner, std::wstring& last, DWORD flags, const wchar_t* defaultExt,
                                         Dialog dialog) {
  std::vector<wchar_t> name(NameRoom, L'\0');
  last.copy(name.data(), std::min<size_t>(last.size(), NameRoom - 1));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = NameRoom;
  ofn.lpstrDefExt = defaultExt;
  ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (!dialog(&ofn)) return std::nullopt;
  last = name.data();
  return Narrow(last);
}

// The message box of this thread that Ask is showing: the first dialog made
// while it asks.
HWND* questionBeingMade = nullptr;
HHOOK questionHook = nullptr;

LRESULT CALLBACK WatchQuestion(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && questionBeingMade != nullptr && *questionBeingMade == nullptr) {
    wchar_t name[16] = {};
    GetClassNameW(reinterpret_cast<HWND>(wParam), name, 16);
    if (std::wstring_view(name) == L"#32770") *questionBeingMade = reinterpret_cast<HWND>(wParam);
  }
  return CallNextHookEx(questionHook, code, wParam, lParam);
}

}  // namespace

std::optional<std::string> TWin32Dialogs::OpenFile() {
  // The read-only box is shown, as the layout has it, and its answer ignored; a
  // name that does not exist is taken as typed.
  return RunFileDialog(owner_, lastOpened_, 0, nullptr, GetOpenFileNameW);
}

std::optional<std::string> TWin32Dialogs::SaveFile() {
  // The log replaces the chosen file without a question.
  return RunFileDialog(owner_, lastSaved_, OFN_HIDEREADONLY, L"txt", GetSaveFileNameW);
}

std::optional<std::string> TWin32Dialogs::BrowseFolder(const std::string& title) {
  const std::wstring wideTitle = Widen(title);
  BROWSEINFOW info{};
  info.hwndOwner = owner_;
  info.pidlRoot = nullptr;  // the desktop
  info.lpszTitle = wideTitle.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (chosen == nullptr) return std::nullopt;
  std::vector<wchar_t> path(NameRoom, L'\0');
  const bool ok = SHGetPathFromIDListEx(chosen, path.data(), NameRoom, GPFIDL_DEFAULT) != FALSE;
  CoTaskMemFree(chosen);
  if (!ok || path[0] == L'\0') return std::nullopt;
  return Narrow(path.data());
}

bool TWin32Dialogs::Ask(const std::string& question) {
  question_ = nullptr;
  asking_ = true;
  questionBeingMade = &question_;
  questionHook = SetWindowsHookExW(WH_CBT, WatchQuestion, nullptr, GetCurrentThreadId());
  const int answer = MessageBoxW(owner_, Widen(question).c_str(), Title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  if (questionHook != nullptr) UnhookWindowsHookEx(questionHook);
  questionHook = nullptr;
  questionBeingMade = nullptr;
  question_ = nullptr;
  asking_ = false;
  return answer == IDYES;
}

void TWin32Dialogs::CloseQuestion() {
  if (asking_ && question_ != nullptr && IsWindow(question_)) EndDialog(question_, IDNO);
}

void TWin32Dialogs::ShowError(const std::string& message) {
  MessageBoxW(owner_, Widen(message).c_str(), Title, MB_OK | MB_ICONERROR);
}

}  // namespace win32window
