#include "TApplication.h"

#include <QMessageBox>
#include <QStyleFactory>
#include <exception>

#include "MainWindow.h"
#include "platform/qt/TFocusMarks.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv), ShowError(ShowErrorBox) {
  setApplicationName(QStringLiteral("Veltrane"));
  // The layout places every control by pixel; one style everywhere keeps the
  // captions inside their controls wherever the program runs.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    setStyle(new platform::qt::TFocusMarkStyle(fusion));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowError(QString::fromStdString(ErrorMessage(std::current_exception())));
  }
  return false;
}

void TApplication::ShowErrorBox(const QString& message) {
  QMessageBox::critical(activeWindow(), applicationName(), message);
}
