#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <optional>

#include "DroppedPath.h"
#include "QtParts.h"
#include "ReadableText.h"
#include "job/PerfMeter.h"
#include "platform/qt/TCGauge.h"
#include "platform/qt/THandOver.h"

TForm1* Form1 = nullptr;

// The icons are compiled into this static library, and a linker keeps the
// resource's object only when something names it. Outside any namespace, as the
// macro's declaration requires.
static void InitIconResources() { Q_INIT_RESOURCE(Veltrane); }

struct TForm1::Components {
  explicit Components(TForm1& f)
      : button1(f.Button1), edit(f.Edit), button2(f.Button2), mode1(f.CheckBoxMode1), mode2(f.CheckBoxMode2XA),
        button3(f.Button3), label2(f.Label2), stepList(f.SignatureStepList), gauge(f.Gauge),
        fileName(f.FaleNameLabel, false), listBox(f.ListBox, [&f]() -> const TLineList& { return f.Lines(); }),
        perf(f.PerfLabel, true) {}
  window::Components All(window::Dialogs& dialogs) {
    return {button1, edit, button2, mode1, mode2, button3, label2, stepList, gauge, fileName, listBox, perf, dialogs};
  }
  qtparts::Button button1;
  qtparts::Edit edit;
  qtparts::Button button2;
  qtparts::CheckBox mode1;
  qtparts::CheckBox mode2;
  qtparts::Button button3;
  qtparts::Shown label2;
  qtparts::DropDownList stepList;
  qtparts::Gauge gauge;
  qtparts::Label fileName;
  qtparts::ListBox listBox;
  qtparts::Label perf;
};

namespace {

using platform::qt::Anchor;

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

std::optional<std::string> DroppedPath(const QMimeData* data) {
  if (data == nullptr || !data->hasFormat(QStringLiteral("text/uri-list"))) return std::nullopt;
  return ::DroppedPath(data->data(QStringLiteral("text/uri-list")).toStdString());
}

}  // namespace

void qtparts::AutoSizeWidth(QLabel* label) {
  // 3 is the empty size the layout gives.
  label->resize(label->text().isEmpty() ? 3 : label->sizeHint().width(), label->height());
}

TForm1::TForm1(std::unique_ptr<window::Dialogs> dialogs, QWidget* parent)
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
  if (auto* qtDialogs = dynamic_cast<TQtDialogs*>(dialogs_.get())) qtDialogs->SetParent(this);

  ListBox->SetItemHeight(16);
  ListBox->DrawItem = [this](QPainter& canvas, int index, const QRect& rect, bool selected) {
    ListBoxDrawItem(canvas, index, rect, selected);
  };
  // The whole line, which the list cuts at its edge.
  ListBox->ToolTip = [this](int index) {
    return QString::fromStdString(window_->RowTip(static_cast<size_t>(index)));
  };
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  PopupMenu->addAction(Savelogtofile1);
  SignatureStepList->setItemDelegate(new TItemHeightDelegate(13, SignatureStepList));
  qtparts::AutoSizeWidth(Label2);
  qtparts::AutoSizeWidth(PerfLabel);

  anchors_.Add(FaleNameLabel, Anchor::Left | Anchor::Top | Anchor::Right);
  anchors_.Add(ListBox, Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom);
  anchors_.Add(PerfLabel, Anchor::Left | Anchor::Bottom);

  // A file or folder dropped anywhere on the window, the edit field included,
  // is taken as the buttons take a chosen one.
  setAcceptDrops(true);
  Edit->setAcceptDrops(false);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Savelogtofile1, &QAction::triggered, this, [this] { Savelogtofile1Click(); });
  connect(ListBox, &platform::qt::TListBox::PopupRequested, this,
          [this](const QPoint& at) { PopupMenu->popup(at); });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (window_ && now != nullptr && now->window() == this) window_->FocusMoved(FocusOf(now));
  });

  SignatureStepList->setCurrentIndex(2);
  Form1 = this;
  parts_ = std::make_unique<Components>(*this);
  window_ = std::make_unique<TMainWindow>(parts_->All(*dialogs_), platform::qt::THandOver::Create(this));
}

TForm1::~TForm1() {
  // The behaviour stops the scan before the components it drives go.
  window_.reset();
  if (Form1 == this) Form1 = nullptr;
}

QColor TForm1::ListBoxLineColor(std::string_view line) {
  return ColourOf(line) == LineColour::Red ? QColor(Qt::red) : QColor(Qt::black);
}

void TForm1::ListBoxDrawItem(QPainter& canvas, int index, const QRect& rect, bool selected) const {
  const std::string_view line = Lines()[static_cast<size_t>(index)];
  const QPalette& colours = ListBox->palette();
  canvas.save();
  canvas.fillRect(rect, colours.color(selected ? QPalette::Highlight : QPalette::Base));
  canvas.setPen(ListBoxLineColor(line));
  canvas.setFont(ListBox->font());
  canvas.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                  QString::fromStdString(ReadableText(line)));
  canvas.restore();
}

window::Focus TForm1::FocusOf(const QWidget* widget) const {
  if (widget == Button1) return window::Focus::Button1;
  if (widget == Button2) return window::Focus::Button2;
  if (widget == Button3) return window::Focus::Button3;
  if (widget == ListBox || (widget != nullptr && widget->parentWidget() == ListBox)) return window::Focus::ListBox;
  return window::Focus::Other;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedPath(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<std::string> path = DroppedPath(event->mimeData());
  if (!path) return;
  event->acceptProposedAction();
  window_->Dropped(*path);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  anchors_.Apply();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Keys reach the window only when the control that has the focus gave them
  // no meaning of its own (an open drop-down list keeps Enter for its choice).
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  std::optional<window::Key> key;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier)
    key = window::Key::Enter;
  else if (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)
    key = window::Key::ShiftF10;
  else if (event->key() == Qt::Key_S && mods == Qt::ControlModifier)
    key = window::Key::CtrlS;
  const window::Focus focus = FocusOf(focusWidget());
  if (key == window::Key::Enter) {
    // Pressed as a click, so that the button shows it and its signal fires.
    switch (TMainWindow::EnterTarget(focus)) {
      case window::Focus::Button1: Button1->click(); break;
      case window::Focus::Button3: Button3->click(); break;
      default: Button2->click(); break;
    }
    return;
  }
  if (key && window_->KeyPressed(*key, focus)) return;
  QWidget::keyPressEvent(event);
}

// The focus a window is shown or activated with is set without a change of
// focus to report: the look follows it here too.
void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  window_->FocusMoved(FocusOf(focusWidget()));
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && window_) window_->FocusMoved(FocusOf(focusWidget()));
}

void TForm1::closeEvent(QCloseEvent* event) {
  ShutDown();
  event->accept();
}
