#pragma once
// Helpers for the window's tests: dialogs that answer by themselves, and waiting
// on the event loop.
#include <QApplication>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Dialogs.h"
#include "Unit1.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace ui_testing {

// Answers as bytes, as the dialogs give them.
class FakeDialogs : public window::Dialogs {
 public:
  std::optional<std::string> openAnswer;
  std::optional<std::string> saveAnswer;
  std::optional<std::string> folderAnswer;
  bool askAnswer = false;
  QStringList asked;
  QStringList errors;
  QStringList folderTitles;

  std::optional<std::string> OpenFile() override { return openAnswer; }
  std::optional<std::string> SaveFile() override { return saveAnswer; }
  std::optional<std::string> BrowseFolder(const std::string& title) override {
    folderTitles << QString::fromStdString(title);
    return folderAnswer;
  }
  // Runs while the question is open, as the user's time to answer it.
  std::function<void()> whileAsking;
  // Set when the window closed the question while it was open.
  bool questionClosed = false;
  // Whether a closed question still gives askAnswer, as a Yes clicked too late.
  bool answerAfterClose = false;

  bool Ask(const std::string& question) override {
    asked << QString::fromStdString(question);
    questionClosed = false;
    asking_ = true;
    if (whileAsking) whileAsking();
    asking_ = false;
    return questionClosed && !answerAfterClose ? false : askAnswer;
  }
  void CloseQuestion() override {
    if (asking_) questionClosed = true;
  }
  void ShowError(const std::string& message) override { errors << QString::fromStdString(message); }

 private:
  bool asking_ = false;
};

// A window whose dialogs the test answers.
struct FormFixture {
  FormFixture() {
    auto owned = std::make_unique<FakeDialogs>();
    dialogs = owned.get();
    form = std::make_unique<TForm1>(std::move(owned));
  }
  FakeDialogs* dialogs;
  std::unique_ptr<TForm1> form;
};

// Lines put into the window's list as a scan puts them.
inline void AddLines(TForm1& form, const std::vector<std::string>& lines) {
  TLineList more;
  for (const std::string& line : lines) more.Add(line);
  form.Window().AddLines(std::move(more));
}
inline void AddLine(TForm1& form, const std::string& line) { AddLines(form, {line}); }

// Runs the event loop until done() holds; false if it never does. The bound is
// only there so that a fault fails the test instead of hanging it.
inline bool ProcessUntil(const std::function<bool()>& done,
                         std::chrono::seconds bound = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  QApplication::processEvents();
  return true;
}

}  // namespace ui_testing
