#include "Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {

std::optional<QString> Run(QFileDialog& dialog, QString& last) {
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
  const QString start = lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_;
  const QString folder = QFileDialog::getExistingDirectory(parent, title, start,
                                                           QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return std::nullopt;
  lastFolder_ = folder;
  return folder;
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
