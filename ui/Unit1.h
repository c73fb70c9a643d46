#pragma once
// The main window on Qt: its components from the layout, drawn by Qt, driving
// the behaviour of MainWindow.h. The generated layout comes first: its setupUi
// names its parameter Form1.
#include "ui_Unit1.h"

#include <QColor>
#include <QWidget>
#include <memory>
#include <string_view>

#include "Dialogs.h"
#include "MainWindow.h"
#include "platform/qt/TAnchors.h"

class QMenu;

class TForm1 : public QWidget, public Ui::TForm1 {
  Q_OBJECT

 public:
  // The last step creates the throughput meter, paused.
  explicit TForm1(std::unique_ptr<window::Dialogs> dialogs = std::make_unique<TQtDialogs>(),
                  QWidget* parent = nullptr);
  ~TForm1() override;

  QMenu* PopupMenu = nullptr;

  // The behaviour behind the components.
  TMainWindow& Window() { return *window_; }
  // ListBox's lines, each as its exact bytes.
  const TLineList& Lines() const { return window_->Lines(); }

  void Button1Click() { window_->Button1Click(); }
  void Button2Click() { window_->Button2Click(); }
  void Button3Click() { window_->Button3Click(); }
  void Savelogtofile1Click() { window_->Savelogtofile1Click(); }
  void ListBoxDrawItem(QPainter& canvas, int index, const QRect& rect, bool selected) const;
  static QColor ListBoxLineColor(std::string_view line);

  std::shared_ptr<ScanView> View() const { return window_->View(); }
  std::shared_ptr<platform::ThreadControl> Job() const { return window_->Job(); }
  window::Dialogs& DialogSeam() { return *dialogs_; }
  void ShutDown() { window_->ShutDown(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  window::Focus FocusOf(const QWidget* widget) const;

  std::unique_ptr<window::Dialogs> dialogs_;
  platform::qt::TAnchors anchors_;
  struct Components;  // the components on this window's widgets
  std::unique_ptr<Components> parts_;
  std::unique_ptr<TMainWindow> window_;
};

// The one main window.
extern TForm1* Form1;
