// Measures the window while it scans, under whatever Qt platform is set
// (bench/run uses offscreen):
//   window_bench stalls PATH        how late a 20 ms timer fires during the scan of
//                                   PATH, and how often the list shows its lines
//   window_bench memory PATH...     the resident memory after scanning each PATH in
//                                   turn in one window
//   window_bench close PATH MS      closes the window MS ms into the scan of PATH and
//                                   says how long the process took to end
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TApplication.h"
#include "Unit1.h"
#include "job/ScanJob.h"
#include "tests/TestSupport.h"
#include "platform/qt/TCGauge.h"


namespace {

using testing_support::ResidentKiB;

// Whether the list's visible rows carry any text: a blank list is one colour.
bool ListShowsText(TForm1& form) {
  const QImage image = form.ListBox->viewport()->grab().toImage();
  if (image.isNull()) return false;
  const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
  for (int y = 0; y < std::min(image.height(), 48); ++y)
    for (int x = 0; x < std::min(image.width(), 200); ++x)
      if (image.pixel(x, y) != background) return true;
  return false;
}

void StartScan(TForm1& form, const char* path) {
  form.Edit->setText(QFile::decodeName(path));
  form.Button2Click();
}

void RunUntilScanEnds(TForm1& form) {
  while (ActiveJob.load() != nullptr || !form.Gauge->isHidden()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  QApplication::processEvents();
}

class EventCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    ++counts[e->type()];
    return false;
  }
  std::map<int, long> counts;
};

int Stalls(const char* path) {
  EventCounter counter;
  if (std::getenv("WINDOW_BENCH_EVENTS") != nullptr) qApp->installEventFilter(&counter);
  TForm1 form;
  form.resize(700, 400);
  form.show();
  QApplication::processEvents();
  std::vector<double> late;
  int samples = 0, blank = 0;
  QElapsedTimer clock;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(20);
  qint64 due = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    late.push_back(static_cast<double>(now - due) / 1e6);
    if (std::getenv("WINDOW_BENCH_EVENTS") != nullptr && late.back() > 50)
      std::printf("  %.0f ms late at %.2f s, %zu lines\n", late.back(), static_cast<double>(now) / 1e9,
                  form.Lines().Count());
    // Every tenth tick: does the list show the lines it holds?
    if (late.size() % 10 == 0 && static_cast<int>(form.Lines().Count()) > 0) {
      ++samples;
      blank += !ListShowsText(form);
    }
    due = clock.nsecsElapsed() + 20'000'000;
  });
  clock.start();
  StartScan(form, path);
  due = clock.nsecsElapsed() + 20'000'000;
  tick.start();
  RunUntilScanEnds(form);
  tick.stop();
  const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  std::sort(late.begin(), late.end());
  const double worst = late.empty() ? 0 : late.back();
  const double p99 = late.empty() ? 0 : late[late.size() * 99 / 100];
  std::printf("lines %d  scan %.1f s  ticks %zu  latest %.1f ms  p99 %.1f ms  blank list %d of %d samples\n",
              static_cast<int>(form.Lines().Count()), seconds, late.size(), worst, p99, blank, samples);
  return 0;
}

int Memory(int count, char** paths) {
  TForm1 form;
  form.show();
  for (int i = 0; i < count; ++i) {
    StartScan(form, paths[i]);
    RunUntilScanEnds(form);
    std::printf("after %s: %d lines, %ld KiB resident\n", paths[i], static_cast<int>(form.Lines().Count()), ResidentKiB());
  }
  return 0;
}

int Close(int argc, char** argv, const char* path, int ms) {
  int ready[2];
  if (::pipe(ready) != 0) return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    TApplication application(argc, argv);
    TForm1 form;
    form.show();
    StartScan(form, path);
    QTimer::singleShot(ms, &form, [&] {
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) std::_Exit(1);
      form.close();
    });
    application.exec();
    return 0;
  }
  ::close(ready[1]);
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1) return 1;
  const auto closed = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto ms_taken =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closed).count();
  std::printf("closed %d ms into the scan: the process ended %.0f ms later\n", ms, ms_taken);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "close") == 0 && argc == 4)
    return Close(argc, argv, argv[2], std::atoi(argv[3]));
  TApplication application(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "stalls") == 0) return Stalls(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "memory") == 0) return Memory(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: %s stalls PATH | memory PATH... | close PATH MS\n", argv[0]);
  return 2;
}
