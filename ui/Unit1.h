#pragma once
// The main window: its components, its commands, the result list and the log.
// The generated layout comes first: its setupUi names its parameter Form1.
#include "ui_Unit1.h"

#include <QStyle>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Dialogs.h"
#include "results/ScanView.h"
#include "platform/qt/TAnchors.h"

// The alignment "Check!" last chose for a scan: 1, 2 or 4 bytes between tested
// positions. The scan itself takes it as one of its settings.
extern std::atomic<int32_t> SignatureStep;

class QMenu;
class TWindowScanView;
namespace platform {
class ThreadControl;
}
namespace platform::qt {
class THandOver;
class TLineList;
}  // namespace platform::qt

class TForm1 : public QWidget, public Ui::TForm1 {
  Q_OBJECT

 public:
  // The last step creates the throughput meter, paused.
  explicit TForm1(std::unique_ptr<Dialogs> dialogs = std::make_unique<TQtDialogs>(),
                  QWidget* parent = nullptr);
  ~TForm1() override;

  QMenu* PopupMenu = nullptr;
  // ListBox's lines, each as its exact bytes.
  platform::qt::TLineList* Lines = nullptr;

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Savelogtofile1Click();
  void ListBoxDrawItem(QPainter& canvas, int index, const QRect& rect, QStyle::State state) const;

  // Red for warning lines, black for the rest.
  static QColor ListBoxLineColor(std::string_view line);
  // Writes the log; on failure returns false with a message naming the file and
  // the reason. An existing file stays as it was unless it had to be rewritten
  // in place, in a folder that takes no new file.
  bool SaveLog(const QString& fileName, QString& error) const;

  // Where scans report to; shared with the job and the meter.
  std::shared_ptr<ScanView> View() const;
  // The control of the last scan started here, or none.
  std::shared_ptr<platform::ThreadControl> Job() const { return job_; }
  Dialogs& DialogSeam() { return *dialogs_; }
  // Stops a running scan and the meter and cuts both off from the window. Runs
  // when the window closes; safe to call again.
  void ShutDown();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Puts a chosen file, or a chosen folder's mask, into Edit and clears the
  // results of the last scan.
  void TakeFile(const QString& name);
  void TakeFolder(const QString& folder);

  std::unique_ptr<Dialogs> dialogs_;
  platform::qt::TAnchors anchors_;
  std::shared_ptr<platform::qt::THandOver> handOver_;
  std::shared_ptr<TWindowScanView> view_;
  std::shared_ptr<platform::ThreadControl> job_;
  std::shared_ptr<platform::ThreadControl> meter_;
  bool shutDown_ = false;
  // The last scan started here has put the idle look back; UI thread only.
  bool scanEnded_ = true;
};

// The one main window.
extern TForm1* Form1;
