#pragma once
// The window's dialogs and message boxes, behind one seam so that tests can
// answer them. None of them changes the process's current directory: a running
// scan owns it.
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // OpenDialog: a file name, which need not exist. Nothing when cancelled.
  virtual std::optional<QString> OpenFile(QWidget* parent) = 0;
  // SaveDialog: a file name, "txt" added when it has no suffix. Nothing when cancelled.
  virtual std::optional<QString> SaveFile(QWidget* parent) = 0;
  // The folder browser. Nothing when cancelled.
  virtual std::optional<QString> BrowseFolder(QWidget* parent, const QString& title) = 0;
  // A Yes/No question; true for Yes.
  virtual bool Ask(QWidget* parent, const QString& question) = 0;
  // Ends the question being asked, if any, as No: what it asked about is over.
  virtual void CloseQuestion() = 0;
  virtual void ShowError(QWidget* parent, const QString& message) = 0;
};

// The real dialogs, the toolkit's own on every desktop. Each file dialog opens
// on the name last chosen in it, else in the home folder.
class TQtDialogs : public Dialogs {
 public:
  std::optional<QString> OpenFile(QWidget* parent) override;
  std::optional<QString> SaveFile(QWidget* parent) override;
  std::optional<QString> BrowseFolder(QWidget* parent, const QString& title) override;
  bool Ask(QWidget* parent, const QString& question) override;
  void CloseQuestion() override;
  void ShowError(QWidget* parent, const QString& message) override;

 private:
  QPointer<QMessageBox> question_;  // the question being asked, if any
  QString lastOpened_;
  QString lastSaved_;
  QString lastFolder_;
};
