#pragma once
// The application object: an error that escapes an event handler is shown in the
// standard error box, and the message loop goes on.
#include <QApplication>
#include <functional>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an error; replaceable, so that tests can see it without a modal box.
  std::function<void(const QString&)> ShowError;
  static void ShowErrorBox(const QString& message);
};
