#pragma once
// The window's components as its behaviour sees them, named as in the layout.
// Each toolkit implements them on its own controls; the behaviour in
// MainWindow.h drives them, and only ever on the UI thread. Texts are UTF-8;
// names of files are the system's bytes.
#include <optional>
#include <string>

namespace window {

class Shown {
 public:
  virtual ~Shown() = default;
  virtual void SetVisible(bool visible) = 0;
};

class TextLabel : public Shown {
 public:
  virtual void SetText(const std::string& text) = 0;
};

class TextField {
 public:
  virtual ~TextField() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

class Toggle {
 public:
  virtual ~Toggle() = default;
  virtual bool Checked() const = 0;
};

class Choice : public Shown {
 public:
  // -1 when nothing is chosen.
  virtual int ItemIndex() const = 0;
};

class Progress : public Shown {
 public:
  // 0 to 100.
  virtual void SetProgress(int percent) = 0;
};

class Button {
 public:
  virtual ~Button() = default;
  // The look of the button Enter presses: one button has it at a time.
  virtual void SetDefaultLook(bool isDefault) = 0;
};

// A list box that draws the window's own line list; it holds no copy of it.
class LineView {
 public:
  virtual ~LineView() = default;
  // The line list has changed: lines were added, or it was cleared.
  virtual void LinesChanged() = 0;
  virtual void ShowPopupMenu() = 0;
};

// The dialogs and message boxes. None of them may change the process's
// current directory: a running scan owns it.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // OpenDialog: a file name, which need not exist. Nothing when cancelled.
  virtual std::optional<std::string> OpenFile() = 0;
  // SaveDialog: a file name, "txt" added when it has no suffix. Nothing when cancelled.
  virtual std::optional<std::string> SaveFile() = 0;
  // The folder browser. Nothing when cancelled.
  virtual std::optional<std::string> BrowseFolder(const std::string& title) = 0;
  // A Yes/No question, No the default; true for Yes.
  virtual bool Ask(const std::string& question) = 0;
  // Ends the question being asked, if any, as No: what it asked about is over.
  virtual void CloseQuestion() = 0;
  virtual void ShowError(const std::string& message) = 0;
};

struct Components {
  Button& Button1;
  TextField& Edit;
  Button& Button2;
  Toggle& CheckBoxMode1;
  Toggle& CheckBoxMode2XA;
  Button& Button3;
  Shown& Label2;
  Choice& SignatureStepList;
  Progress& Gauge;
  TextLabel& FaleNameLabel;
  LineView& ListBox;
  TextLabel& PerfLabel;
  window::Dialogs& Dialogs;
};

// Where the keyboard focus is, as far as the behaviour cares.
enum class Focus { Button1, Button2, Button3, ListBox, Other };

// Keys with a meaning of the window's own.
enum class Key { Enter, ShiftF10, Menu, CtrlS };

}  // namespace window
