#include "Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <vector>

#include "platform/Folder.h"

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

std::optional<std::string> Run(QFileDialog& dialog, QString& last) {
  Prepare(dialog, StartFolder(last));
  if (!last.isEmpty()) dialog.selectFile(last);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  last = files.front();
  return NameBytes(last);
}

bool Exists(const std::string& path) {
  platform::EntryType type{};
  return platform::TypeOfPath(path, type);
}

// The entry of `folder` whose name Qt shows as `part`, when there is exactly one.
std::optional<std::string> EntryShownAs(const std::string& folder, const QString& part) {
  const platform::Folder open = platform::OpenFolder(folder);
  std::vector<platform::ListedEntry> entries;
  if (!open.IsOpen()) return std::nullopt;
  platform::ListFolder(open, "*", entries);
  std::optional<std::string> found;
  for (const platform::ListedEntry& entry : entries) {
    if (QFile::decodeName(QByteArray::fromStdString(entry.name)) != part) continue;
    if (found) return std::nullopt;
    found = entry.name;
  }
  return found;
}

}  // namespace

std::string NameBytes(const QString& name) {
  const std::string bytes = QFile::encodeName(name).toStdString();
  if (!name.contains(QChar::ReplacementCharacter) || Exists(bytes) || !name.startsWith(QLatin1Char('/')))
    return bytes;
  std::string path;
  for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const std::string folder = path.empty() ? "/" : path;
    std::string next = QFile::encodeName(part).toStdString();
    if (part.contains(QChar::ReplacementCharacter) && !Exists(path + "/" + next)) {
      if (std::optional<std::string> entry = EntryShownAs(folder, part)) next = *entry;
    }
    path += "/" + next;
  }
  return path;
}

std::optional<std::string> TQtDialogs::OpenFile() {
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name that does not exist yet is accepted, as typed.
  dialog.setFileMode(QFileDialog::AnyFile);
  return Run(dialog, lastOpened_);
}

std::optional<std::string> TQtDialogs::SaveFile() {
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  return Run(dialog, lastSaved_);
}

std::optional<std::string> TQtDialogs::BrowseFolder(const std::string& title) {
  QFileDialog dialog(parent_, QString::fromStdString(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  Prepare(dialog, lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList folders = dialog.selectedFiles();
  if (folders.isEmpty() || folders.front().isEmpty()) return std::nullopt;
  lastFolder_ = folders.front();
  return NameBytes(lastFolder_);
}

bool TQtDialogs::Ask(const std::string& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Veltrane"), QString::fromStdString(question),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setDefaultButton(QMessageBox::No);
  question_ = &box;
  const int answer = box.exec();
  question_ = nullptr;
  return answer == QMessageBox::Yes;
}

void TQtDialogs::CloseQuestion() {
  if (question_) question_->done(QMessageBox::No);
}

void TQtDialogs::ShowError(const std::string& message) {
  QMessageBox::critical(parent_, QStringLiteral("Veltrane"), QString::fromStdString(message));
}
