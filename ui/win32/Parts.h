/*
 * Wraps a control's HWND in one of the window:: interfaces, so the behaviour code can drive the
 * control without touching it directly. No class here creates or destroys its control; each one
 * only keeps the handle it is given. Showing goes through ShowControl, which uses SW_SHOWNA so a
 * control can appear without being activated. ListBox owns none of the lines it shows: it calls a
 * supplied function to read the current TLineList and another to open the popup menu. Label calls
 * back after each new text so the owner can refit its size.
 */
#pragma once
// The window's components on the system's controls. Texts cross into the
// controls as UTF-16 and come back as UTF-8.
#include <windows.h>

#include <functional>
#include <string>

#include "LineList.h"
#include "WindowParts.h"

namespace win32parts {

// Returns the control's whole text as UTF-16, or an empty string if none could be read.
std::wstring WindowText(HWND control);

inline void ShowControl(HWND control, bool visible) { ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE); }

class Shown : public window::Shown {
 public:
  explicit Shown(HWND control) : control_(control) {}
  void SetVisible(bool visible) override { ShowControl(control_, visible); }

 private:
  HWND control_;
};

class Button : public window::Button {
 public:
  explicit Button(HWND button) : button_(button) {}
  void SetDefaultLook(bool isDefault) override;

 private:
  HWND button_;
};

class Edit : public window::TextField {
 public:
  explicit Edit(HWND edit) : edit_(edit) {}
  std::string Text() const override;
  void SetText(const std::string& text) override;

 private:
  HWND edit_;
};

class CheckBox : public window::Toggle {
 public:
  explicit CheckBox(HWND box) : box_(box) {}
  // Only BST_CHECKED counts, so an indeterminate state reads as unchecked.
  bool Checked() const override { return SendMessageW(box_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

 private:
  HWND box_;
};

class DropDownList : public window::Choice {
 public:
  explicit DropDownList(HWND list) : list_(list) {}
  // CB_GETCURSEL gives CB_ERR, which is -1, when no item is selected.
  int ItemIndex() const override { return static_cast<int>(SendMessageW(list_, CB_GETCURSEL, 0, 0)); }
  void SetVisible(bool visible) override { ShowControl(list_, visible); }

 private:
  HWND list_;
};

class Gauge : public window::Progress {
 public:
  explicit Gauge(HWND gauge) : gauge_(gauge) {}
  void SetProgress(int percent) override;
  void SetVisible(bool visible) override { ShowControl(gauge_, visible); }

 private:
  HWND gauge_;
};

class Label : public window::TextLabel {
 public:
  // `resized` runs after each new text: an auto-sized label fits itself to it.
  Label(HWND label, std::function<void()> resized) : label_(label), resized_(std::move(resized)) {}
  void SetText(const std::string& text) override;
  void SetVisible(bool visible) override { ShowControl(label_, visible); }

 private:
  HWND label_;
  std::function<void()> resized_;
};

class ListBox : public window::LineView {
 public:
  // `lines` is called again on each LinesChanged, so it must keep returning the live list rather
  // than a copy.
  ListBox(HWND list, std::function<const TLineList&()> lines, std::function<void()> popup)
      : list_(list), lines_(std::move(lines)), popup_(std::move(popup)) {}
  void LinesChanged() override;
  void ShowPopupMenu() override { popup_(); }

 private:
  HWND list_;
  std::function<const TLineList&()> lines_;
  std::function<void()> popup_;
};

}  // namespace win32parts
