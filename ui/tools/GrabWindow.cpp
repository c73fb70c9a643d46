// Renders the main window to PNG files, idle and with a scan's changes, so that
// its layout can be looked at without a desktop:
//   xvfb-run -a ui_grab OUTDIR [PATH]   (QT_SCALE_FACTOR=2 for the doubled size)
// With PATH it also runs a real scan of it, grabbing the window while the scan
// runs and after it has ended.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "TApplication.h"
#include "Unit1.h"
#include "job/ScanJob.h"
#include "results/ResultLines.h"
#include "platform/TThread.h"
#include "platform/qt/TCGauge.h"


namespace {

void Settle(int ms = 200) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

void RealScan(TForm1& form, const QDir& out, const QString& path) {
  form.resize(700, 320);
  form.Edit->setText(path);
  form.Button2Click();
  // Long enough for the meter's first figure.
  Settle(1600);
  form.grab().save(out.filePath(QStringLiteral("scan-running.png")));
  while (ActiveJob.load() != nullptr) Settle(50);
  Settle();
  form.grab().save(out.filePath(QStringLiteral("scan-done.png")));
}

}  // namespace

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  TForm1 form;
  form.show();
  Settle();
  form.grab().save(out.filePath(QStringLiteral("idle.png")));
  if (argc > 2) {
    RealScan(form, out, QFile::decodeName(argv[2]));
    return 0;
  }

  form.Edit->setText(QStringLiteral("/img/*"));
  const auto view = form.View();
  view->SetScanningLook(true);
  view->SetProgress(42);
  view->ShowFileName("/img/bad.bin");
  view->AddResult(OkResult("/img/clean.bin"));
  view->AddResult(SignatureResult(2052, "/img/bad.bin", Mode1));
  view->AddResult(UnreadableFileResult("/img/locked\xff.bin"));
  view->SetPerfText("2.355 MBytes/s");
  Settle();
  form.ListBox->SetCurrentIndex(2);
  Settle();
  form.grab().save(out.filePath(QStringLiteral("scanning.png")));

  form.resize(700, 320);
  Settle();
  form.grab().save(out.filePath(QStringLiteral("enlarged.png")));
  return 0;
}
