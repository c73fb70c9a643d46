// The real dialogs, driven from inside their own event loops.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Dialogs.h"
#include "UiTestSupport.h"
#include "tests/TestSupport.h"

namespace {

using testing_support::CwdScope;
using testing_support::ScratchDir;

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
    EXPECT_EQ(dialogs.Ask("A scan is running. Stop it?"), row.yes);
    EXPECT_EQ(shown, "A scan is running. Stop it?");
  }
  dialogs.CloseQuestion();  // after the question: nothing happens
}

// Sets the home folder for one test.
class HomeScope {
 public:
  explicit HomeScope(const std::string& home) : old_(qgetenv("HOME")) { qputenv("HOME", home.c_str()); }
  ~HomeScope() { qputenv("HOME", old_); }
  HomeScope(const HomeScope&) = delete;
  HomeScope& operator=(const HomeScope&) = delete;

 private:
  QByteArray old_;
};

QString Q(const std::string& path) { return QString::fromStdString(path); }

// The file dialogs start in the folder last chosen in them, else in the home
// folder, never in the current directory, which the scan owns and which they
// leave alone. What they list is told apart by name and kind, never by reading
// a file: on the UI thread a read of /proc/kmsg never returns.
TEST(QtDialogs, FileDialogsStartAtTheLastChoiceOrHomeAndReadNoFile) {
  ScratchDir home, scan, chosen;
  HomeScope homeScope(home.path());
  CwdScope inScan(scan.path());
  std::ofstream(home / "looks-like-pdf") << "%PDF-1.4\n";
  std::ofstream(home / "plain") << "";
  std::filesystem::create_directory(chosen / "sub");

  const struct {
    const char* what;
    std::function<std::optional<std::string>(TQtDialogs&)> run;
    std::string answer;
  } table[] = {
      {"open", [](TQtDialogs& d) { return d.OpenFile(); }, chosen / "x.bin"},
      {"save", [](TQtDialogs& d) { return d.SaveFile(); }, chosen / "log.txt"},
      {"folder", [](TQtDialogs& d) { return d.BrowseFolder("Select path to scan"); },
       chosen / "sub"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    TQtDialogs dialogs;
    QString started;
    QString pdfType, plainType;
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) {
        ADD_FAILURE() << "not Qt's own file dialog";
        return;
      }
      started = dialog->directory().absolutePath();
      if (auto* model = dialog->findChild<QFileSystemModel*>()) {
        EXPECT_TRUE(ui_testing::ProcessUntil([&] {
          pdfType = model->type(model->index(Q(home / "looks-like-pdf")));
          plainType = model->type(model->index(Q(home / "plain")));
          return !pdfType.isEmpty() && !plainType.isEmpty();
        }));
      } else {
        ADD_FAILURE() << "no file system model";
      }
      // As typed by the user.
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(Q(row.answer));
      static_cast<QDialog*>(dialog)->accept();  // public there
    });
    EXPECT_EQ(row.run(dialogs), row.answer);
    EXPECT_EQ(started, Q(home.path()));
    EXPECT_EQ(pdfType, plainType) << "a file's type was read from its contents";
    EXPECT_EQ(std::filesystem::current_path(), scan.path());

    // Again: it starts where the last choice was made.
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) return;
      started = dialog->directory().absolutePath();
      dialog->reject();
    });
    EXPECT_EQ(row.run(dialogs), std::nullopt);
    EXPECT_EQ(started, Q(row.what == std::string("folder") ? row.answer : chosen.path().string()));
    EXPECT_EQ(std::filesystem::current_path(), scan.path());
  }
}

// A name that is not UTF-8 comes out of a dialog with replacement characters;
// the bytes handed on are the file's own again, folders included.
TEST(QtDialogs, ANameThatIsNotUtf8GetsItsBytesBack) {
  ScratchDir dir;
  const std::string folder = dir / "f\xfe";
  std::filesystem::create_directory(folder);
  const std::string file = folder + "/bad-\xff.bin";
  std::ofstream(file) << "x";
  const struct {
    std::string bytes;
  } table[] = {{file}, {folder}, {dir / "plain.bin"}, {dir / "missing-\xff.bin"}};
  for (const auto& row : table) {
    const QString shown = QFile::decodeName(QByteArray::fromStdString(row.bytes));
    EXPECT_EQ(NameBytes(shown), row.bytes == dir / "missing-\xff.bin" ? QFile::encodeName(shown).toStdString() : row.bytes);
  }
}

}  // namespace
