#pragma once
// The window's dialogs and message boxes on Qt: the toolkit's own on every
// desktop. Each file dialog opens on the name last chosen in it, else in the
// home folder. None of them changes the process's current directory.
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <optional>
#include <string>

#include "WindowParts.h"

class QWidget;

// The bytes of a name a dialog gave as text. Qt shows a name that is not UTF-8
// with replacement characters, which no longer find the file: each part of the
// path that names nothing is looked up again among its folder's entries, by the
// text Qt makes of each.
std::string NameBytes(const QString& name);

class TQtDialogs : public window::Dialogs {
 public:
  // The window the dialogs belong to; none until set.
  void SetParent(QWidget* parent) { parent_ = parent; }

  std::optional<std::string> OpenFile() override;
  std::optional<std::string> SaveFile() override;
  std::optional<std::string> BrowseFolder(const std::string& title) override;
  bool Ask(const std::string& question) override;
  void CloseQuestion() override;
  void ShowError(const std::string& message) override;

 private:
  QPointer<QWidget> parent_;
  QPointer<QMessageBox> question_;  // the question being asked, if any
  QString lastOpened_;
  QString lastSaved_;
  QString lastFolder_;
};
