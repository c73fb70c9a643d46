#pragma once
// The system's own dialogs and message boxes. None changes the current folder,
// which a running scan owns.
#include <windows.h>

#include <string>

#include "WindowParts.h"

namespace win32window {

class TWin32Dialogs final : public window::Dialogs {
 public:
  explicit TWin32Dialogs(HWND owner) : owner_(owner) {}

  std::optional<std::string> OpenFile() override;
  std::optional<std::string> SaveFile() override;
  std::optional<std::string> BrowseFolder(const std::string& title) override;
  bool Ask(const std::string& question) override;
  void CloseQuestion() override;
  void ShowError(const std::string& message) override;

 private:
  HWND owner_;
  // Each dialog opens on the name last chosen in it.
  std::wstring lastOpened_, lastSaved_;
  // The question's box while it is shown.
  HWND question_ = nullptr;
  bool asking_ = false;
};

}  // namespace win32window
