// Renders the main window to PNG files, idle and in the middle of a scan, so
// that its layout can be looked at without a desktop:
//   xvfb-run -a ui_grab OUTDIR          (QT_SCALE_FACTOR=2 for the doubled size)
#include <QDir>
#include <QThread>

#include "TApplication.h"
#include "Unit1.h"
#include "platform/qt/TCGauge.h"
#include "platform/qt/TLineList.h"

namespace {

void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  TForm1 form;
  form.show();
  Settle();
  form.grab().save(out.filePath(QStringLiteral("idle.png")));

  form.Edit->setText(QStringLiteral("/img/*"));
  const auto view = form.View();
  view->SetScanningLook(true);
  view->SetProgress(42);
  view->ShowFileName("/img/bad.bin");
  view->AddLine("File \"/img/clean.bin\": OK");
  view->AddLine("Warning! Sync signature was found at position 2052  in file \"/img/bad.bin\". Mode: Mode 1");
  view->AddLine("Couldn't open or read file \"/img/locked\xff.bin\"");
  view->SetPerfText("2.355 MBytes/s");
  Settle();
  form.ListBox->setCurrentIndex(form.Lines->index(2));
  Settle();
  form.grab().save(out.filePath(QStringLiteral("scanning.png")));

  form.resize(700, 320);
  Settle();
  form.grab().save(out.filePath(QStringLiteral("enlarged.png")));
  return 0;
}
