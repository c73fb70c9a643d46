#include "Unit1.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QUrl>
#include <chrono>
#include <optional>

#include "WindowScanView.h"
#include "engine/ScanSettings.h"
#include "job/PathTarget.h"
#include "platform/PathRules.h"
#include "job/PerfMeter.h"
#include "job/ScanJob.h"
#include "platform/TThread.h"
#include "platform/qt/TCGauge.h"
#include "platform/qt/THandOver.h"
#include "platform/qt/TLineList.h"

TForm1* Form1 = nullptr;

// The icons are compiled into this static library, and a linker keeps the
// resource's object only when something names it. Outside any namespace, as the
// macro's declaration requires.
static void InitIconResources() { Q_INIT_RESOURCE(Veltrane); }

namespace {

using platform::qt::Anchor;

// Draws the list's lines through the form's handler, at the fixed item height.
class TListBoxDelegate : public QStyledItemDelegate {
 public:
  TListBoxDelegate(const TForm1* form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    form_->ListBoxDrawItem(*painter, index.row(), option.rect, option.state);
  }
  // Width 0: the list's rows span its width, and long lines are cut at its edge.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {0, ItemHeight};
  }

  static constexpr int ItemHeight = 16;

 private:
  const TForm1* form_;
};

// The drop-down list's item height.
class TItemHeightDelegate : public QStyledItemDelegate {
 public:
  TItemHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

QIcon WindowIcon() {
  InitIconResources();
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/veltrane-16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/veltrane-32.png"), QSize(32, 32));
  return icon;
}

std::string ToBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace

TForm1::TForm1(std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(std::move(dialogs)), anchors_(this) {
  setupUi(this);
  move(196, 207);
  // The layout's 8-point sans serif, narrowed: the captions were measured for a
  // narrower face than the sans serifs found here, and "Signature aligment" must
  // end before the list beside it. The layout description cannot say stretch.
  QFont narrow = font();
  narrow.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
  narrow.setStyleHint(QFont::SansSerif);
  narrow.setStretch(QFont::SemiCondensed);
  setFont(narrow);
  setWindowIcon(WindowIcon());

  Lines = new platform::qt::TLineList(this);
  ListBox->setModel(Lines);
  ListBox->setItemDelegate(new TListBoxDelegate(this, ListBox));
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  PopupMenu->addAction(Savelogtofile1);
  SignatureStepList->setItemDelegate(new TItemHeightDelegate(13, SignatureStepList));
  TWindowScanView::AutoSizeWidth(Label2);
  TWindowScanView::AutoSizeWidth(PerfLabel);

  anchors_.Add(FaleNameLabel, Anchor::Left | Anchor::Top | Anchor::Right);
  anchors_.Add(ListBox, Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom);
  anchors_.Add(PerfLabel, Anchor::Left | Anchor::Bottom);

  // A file or folder dropped anywhere on the window, the edit field included,
  // is taken as the buttons take a chosen one.
  setAcceptDrops(true);
  Edit->setAcceptDrops(false);

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Savelogtofile1, &QAction::triggered, this, &TForm1::Savelogtofile1Click);
  connect(ListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    PopupMenu->popup(ListBox->viewport()->mapToGlobal(at));
  });

  handOver_ = platform::qt::THandOver::Create(this);
  view_ = std::make_shared<TWindowScanView>(
      handOver_, TWindowScanView::Controls{Lines, FaleNameLabel, Gauge, Label2, SignatureStepList,
                                           PerfLabel, [this] {
                                             scanEnded_ = true;
                                             dialogs_->CloseQuestion();
                                           }});

  SignatureStepList->setCurrentIndex(2);
  Form1 = this;
  PerfMeasuring = new TPerfMeasuring(view_);
  meter_ = PerfMeasuring->Control();
}

TForm1::~TForm1() {
  ShutDown();
  if (Form1 == this) Form1 = nullptr;
}

std::shared_ptr<ScanView> TForm1::View() const { return view_; }

void TForm1::Button1Click() {
  const std::optional<QString> name = dialogs_->OpenFile(this);
  if (name) TakeFile(*name);
}

void TForm1::Button3Click() {
  const std::optional<QString> folder =
      dialogs_->BrowseFolder(this, QStringLiteral("Select path to scan"));
  if (folder) TakeFolder(*folder);
}

void TForm1::TakeFile(const QString& name) {
  // Qt hands out '/' on every system; the field shows the system's own separator.
  Edit->setText(QDir::toNativeSeparators(name));
  FaleNameLabel->clear();
  Lines->Clear();
}

void TForm1::TakeFolder(const QString& folder) {
  const std::string native = ToBytes(QDir::toNativeSeparators(folder));
  TakeFile(QFile::decodeName(QByteArray::fromStdString(FolderMaskPath(native))));
}

std::atomic<int32_t> SignatureStep{1};

namespace {

// The local file or folder of a drag, if it carries one.
std::optional<QString> DroppedPath(const QMimeData* data) {
  if (data == nullptr) return std::nullopt;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
  return std::nullopt;
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedPath(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<QString> path = DroppedPath(event->mimeData());
  if (!path) return;
  event->acceptProposedAction();
  // As "Select dir" or "Select file" would have named it.
  if (WhatPathNames(ToBytes(*path)).kind == PathTarget::Kind::Folder)
    TakeFolder(*path);
  else
    TakeFile(*path);
}

void TForm1::Button2Click() {
  // One scan at a time: the current directory, the step and the meter are the
  // running scan's.
  using namespace std::chrono_literals;
  // A scan whose idle look is back has made its last change and is only about to
  // clear ActiveJob: no question about it.
  if (ActiveJob.load() != nullptr && scanEnded_ && job_) job_->WaitFor(2s);
  if (ActiveJob.load() != nullptr) {
    // The question closes when the scan ends. A Yes given later stops only the
    // scan it asked about, which has ended by then.
    const std::shared_ptr<platform::ThreadControl> asked = job_;
    if (dialogs_->Ask(this, QStringLiteral("A scan is running. Stop it?")) && asked)
      asked->Terminate();
    return;
  }
  const QString path = Edit->text();
  if (path.isEmpty()) return;
  // The last scan's changes are all in (ActiveJob was cleared after them); apply
  // them now, so that its end is not taken for the end of the next one.
  handOver_->Drain();
  scanEnded_ = false;
  const int index = SignatureStepList->currentIndex();
  if (index >= 0 && index <= 2) SignatureStep = 1 << index;
  const ModeMask modeMask =
      (CheckBoxMode1->isChecked() ? Mode1 : 0) | (CheckBoxMode2XA->isChecked() ? Mode2XA : 0);
  job_ = TFileProcessing::Launch(ToBytes(path), ScanSettings{SignatureStep.load(), modeMask}, view_);
}

QColor TForm1::ListBoxLineColor(std::string_view line) {
  return line.find("Warning") != std::string_view::npos ? QColor(Qt::red) : QColor(Qt::black);
}

void TForm1::ListBoxDrawItem(QPainter& canvas, int index, const QRect& rect,
                             QStyle::State state) const {
  const std::string& line = (*Lines)[index];
  const QPalette& colours = ListBox->palette();
  canvas.save();
  canvas.fillRect(rect, colours.color(state.testFlag(QStyle::State_Selected) ? QPalette::Highlight
                                                                             : QPalette::Base));
  canvas.setPen(ListBoxLineColor(line));
  canvas.setFont(ListBox->font());
  canvas.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                  platform::qt::ReadableText(line));
  canvas.restore();
}

bool TForm1::SaveLog(const QString& fileName, QString& error) const {
  // Written beside the target and renamed over it: a failed save leaves an
  // existing log as it was. Where the folder takes no new file, a log the user
  // may write is rewritten in place instead, as any editor would.
  QSaveFile file(fileName);
  file.setDirectWriteFallback(true);
  const bool saved = file.open(QIODevice::WriteOnly) && Lines->WriteTo(file) && file.commit();
  if (!saved) {
    error = QStringLiteral("Couldn't save the log to \"%1\": %2").arg(fileName, file.errorString());
    file.cancelWriting();
  }
  return saved;
}

void TForm1::Savelogtofile1Click() {
  const std::optional<QString> name = dialogs_->SaveFile(this);
  if (!name) return;
  QString error;
  if (!SaveLog(*name, error)) dialogs_->ShowError(this, error);
}

void TForm1::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  using namespace std::chrono_literals;
  // The scan stops at its next block; a scan stuck in a read gets two seconds.
  bool jobGone = true;
  if (job_) {
    job_->Terminate();
    jobGone = job_->WaitFor(2s);
  }
  // A scan still running holds the meter: leave both to the end of the process.
  if (meter_ && jobGone) {
    if (PerfMeasuring != nullptr && PerfMeasuring->Control() == meter_) PerfMeasuring = nullptr;
    meter_->Terminate();
    meter_->WaitFor(1s);
  }
  handOver_->Detach();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  anchors_.Apply();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Enter reaches the window only when the control that has the focus gave it
  // no meaning of its own (an open drop-down list keeps it for its choice). It
  // presses the focused push button, as on Windows, else "Check!", the default
  // button. The buttons are not made auto-default for this: the style would
  // draw each focused one as a second default button.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    (focused != nullptr ? focused : Button2)->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  ShutDown();
  event->accept();
}
