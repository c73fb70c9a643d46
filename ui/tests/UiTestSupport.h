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
#include <thread>

#include "Dialogs.h"
#include "Unit1.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace ui_testing {

class FakeDialogs : public Dialogs {
 public:
  std::optional<QString> openAnswer;
  std::optional<QString> saveAnswer;
  std::optional<QString> folderAnswer;
  bool askAnswer = false;
  QStringList asked;
  QStringList errors;
  QStringList folderTitles;

  std::optional<QString> OpenFile(QWidget*) override { return openAnswer; }
  std::optional<QString> SaveFile(QWidget*) override { return saveAnswer; }
  std::optional<QString> BrowseFolder(QWidget*, const QString& title) override {
    folderTitles << title;
    return folderAnswer;
  }
  // Runs while the question is open, as the user's time to answer it.
  std::function<void()> whileAsking;
  // Set when the window closed the question while it was open.
  bool questionClosed = false;
  // Whether a closed question still gives askAnswer, as a Yes clicked too late.
  bool answerAfterClose = false;

  bool Ask(QWidget*, const QString& question) override {
    asked << question;
    questionClosed = false;
    asking_ = true;
    if (whileAsking) whileAsking();
    asking_ = false;
    return questionClosed && !answerAfterClose ? false : askAnswer;
  }
  void CloseQuestion() override {
    if (asking_) questionClosed = true;
  }
  void ShowError(QWidget*, const QString& message) override { errors << message; }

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
