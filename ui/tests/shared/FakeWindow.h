#pragma once
// The window's components as plain records, for the behaviour's tests: what a
// toolkit would show is read straight off them. The UI thread is the test's
// own; posted changes run when the test drains them.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MainWindow.h"
#include "WindowParts.h"
#include "platform/Poster.h"

namespace fake {

struct FakeButton : window::Button {
  bool isDefault = false;
  void SetDefaultLook(bool d) override { isDefault = d; }
};
struct FakeEdit : window::TextField {
  std::string text;
  std::string Text() const override { return text; }
  void SetText(const std::string& t) override { text = t; }
};
struct FakeCheckBox : window::Toggle {
  bool checked = true;
  bool Checked() const override { return checked; }
};
struct FakeShown : window::Shown {
  bool visible = true;
  void SetVisible(bool v) override { visible = v; }
};
struct FakeDropDownList : window::Choice {
  int index = 2;
  bool visible = true;
  int ItemIndex() const override { return index; }
  void SetVisible(bool v) override { visible = v; }
};
struct FakeGauge : window::Progress {
  int progress = 0;
  bool visible = false;
  void SetProgress(int p) override { progress = p; }
  void SetVisible(bool v) override { visible = v; }
};
struct FakeLabel : window::TextLabel {
  std::string text;
  bool visible = true;
  void SetText(const std::string& t) override { text = t; }
  void SetVisible(bool v) override { visible = v; }
};
struct FakeListBox : window::LineView {
  int changes = 0;
  int popups = 0;
  void LinesChanged() override { ++changes; }
  void ShowPopupMenu() override { ++popups; }
};
struct FakeDialogs : window::Dialogs {
  std::optional<std::string> openAnswer, saveAnswer, folderAnswer;
  bool askAnswer = false;
  int opened = 0, saved = 0;
  std::vector<std::string> asked, errors, folderTitles;
  int questionsClosed = 0;
  std::optional<std::string> OpenFile() override {
    ++opened;
    return openAnswer;
  }
  std::optional<std::string> SaveFile() override {
    ++saved;
    return saveAnswer;
  }
  std::optional<std::string> BrowseFolder(const std::string& title) override {
    folderTitles.push_back(title);
    return folderAnswer;
  }
  bool Ask(const std::string& question) override {
    asked.push_back(question);
    return askAnswer;
  }
  void CloseQuestion() override { ++questionsClosed; }
  void ShowError(const std::string& message) override { errors.push_back(message); }
};

// Counts wake-ups; the test drains.
class FakePoster : public platform::TPoster {
 public:
  std::atomic<int> wakes{0};

 protected:
  bool Wake() override {
    ++wakes;
    return true;
  }
};

struct FakeWindow {
  FakeButton Button1, Button2, Button3;
  FakeEdit Edit;
  FakeCheckBox CheckBoxMode1, CheckBoxMode2XA;
  FakeShown Label2;
  FakeDropDownList SignatureStepList;
  FakeGauge Gauge;
  FakeLabel FaleNameLabel, PerfLabel;
  FakeListBox ListBox;
  FakeDialogs Dialogs;
  std::shared_ptr<FakePoster> poster = std::make_shared<FakePoster>();
  std::unique_ptr<TMainWindow> window = std::make_unique<TMainWindow>(
      window::Components{Button1, Edit, Button2, CheckBoxMode1, CheckBoxMode2XA, Button3, Label2,
                         SignatureStepList, Gauge, FaleNameLabel, ListBox, PerfLabel, Dialogs},
      poster);

  // Drains posted changes until done() holds; false if it never does. The bound
  // only turns a fault into a failure instead of a hang.
  bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      poster->Drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    poster->Drain();
    return true;
  }
  // Presses "Check!" and waits until the scan has put the idle look back.
  bool CheckAndWait() {
    window->Button2Click();
    if (!window->Job()) return false;
    return RunUntil([&] { return window->Job()->Finished(); }) && RunUntil([&] { return !Gauge.visible; });
  }
};

}  // namespace fake
