// The real dialogs, driven from inside their own event loops.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "Dialogs.h"

namespace {

// Runs `act` on the modal dialog once its event loop is running. A dialog that
// `act` leaves open fails the test and is closed, so that a fault cannot hang it.
void WhenModal(const std::function<void(QWidget*)>& act) {
  QTimer::singleShot(0, qApp, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      ADD_FAILURE() << "no dialog came up";
      return;
    }
    act(modal);
    if (modal->isVisible()) {
      ADD_FAILURE() << "the dialog is still open";
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
    }
  });
}

TEST(QtDialogs, TheQuestionAnswersAndCanBeClosedAsNo) {
  TQtDialogs dialogs;
  dialogs.CloseQuestion();  // none open: nothing happens

  const struct {
    const char* what;
    std::function<void(QMessageBox*)> act;
    bool yes;
  } table[] = {
      {"Yes", [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); }, true},
      {"No", [](QMessageBox* box) { box->button(QMessageBox::No)->click(); }, false},
      {"closed", [&dialogs](QMessageBox*) { dialogs.CloseQuestion(); }, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    QString shown;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) {
        ADD_FAILURE() << "not a message box";
        return;
      }
      shown = box->text();
      row.act(box);
    });
    EXPECT_EQ(dialogs.Ask(nullptr, QStringLiteral("A scan is running. Stop it?")), row.yes);
    EXPECT_EQ(shown, "A scan is running. Stop it?");
  }
  dialogs.CloseQuestion();  // after the question: nothing happens
}

}  // namespace
