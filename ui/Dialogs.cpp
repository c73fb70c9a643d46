#include "Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Icons and type names from the kind of entry alone. The toolkit's own provider,
// and the desktop's, tell a file's type by reading its first bytes, on the UI
// thread: in /proc, /proc/kmsg then blocks the window for good.
class TEntryKindIcons : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
  }
};

TEntryKindIcons& EntryKindIcons() {
  static TEntryKindIcons icons;
  return icons;
}

// Every dialog is Qt's own, whatever the desktop offers: only there can the
// type sniffing be turned off. It starts in `start`, never in the current
// directory, which belongs to the scan (a save would land in the scanned tree).
void Prepare(QFileDialog& dialog, const QString& start) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(&EntryKindIcons());
  dialog.setDirectory(start);
}

// The folder of the name last chosen, else the home folder.
QString StartFolder(const QString& last) {
  return last.isEmpty() ? QDir::homePath() : QFileInfo(last).absolutePath();
}

std::optional<QString> Run(QFileDialog& dialog, QString& last) {
  Prepare(dialog, StartFolder(last));
  if (!last.isEmpty()) dialog.selectFile(last);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  last = files.front();
  return last;
}

}  // namespace

std::optional<QString> TQtDialogs::OpenFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist yet is accepted, as typed.
  dialog.setFileMode(QFileDialog::AnyFile);
  return Run(dialog, lastOpened_);
}

std::optional<QString> TQtDialogs::SaveFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  return Run(dialog, lastSaved_);
}

std::optional<QString> TQtDialogs::BrowseFolder(QWidget* parent, const QString& title) {
  QFileDialog dialog(parent, title);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  Prepare(dialog, lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList folders = dialog.selectedFiles();
  if (folders.isEmpty() || folders.front().isEmpty()) return std::nullopt;
  lastFolder_ = folders.front();
  return lastFolder_;
}

bool TQtDialogs::Ask(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Veltrane"), question,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  question_ = &box;
  const int answer = box.exec();
  question_ = nullptr;
  return answer == QMessageBox::Yes;
}

void TQtDialogs::CloseQuestion() {
  if (question_) question_->done(QMessageBox::No);
}

void TQtDialogs::ShowError(QWidget* parent, const QString& message) {
  QMessageBox::critical(parent, QStringLiteral("Veltrane"), message);
}
