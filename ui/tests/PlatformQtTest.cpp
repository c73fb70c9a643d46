// The Qt half of the platform layer: hand-over, gauge, line list.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScreen>
#include <QListView>
#include <QSignalSpy>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "results/ResultLines.h"
#include "platform/qt/TCGauge.h"
#include "platform/qt/THandOver.h"

namespace {

using namespace ui_testing;
using platform::qt::TCGauge;
using platform::qt::THandOver;

// Counts the drain events that reach the hand-over's receiver.
TEST(HandOver, KeepsEachThreadsOrderAndQueuesOneDrainAtATime) {
  QObject context;
  auto handOver = THandOver::Create(&context);
  // The wake-ups that reach the UI thread.
  struct {
    int count = 0;
  } drains;
  auto* notifier = context.findChild<QSocketNotifier*>();
  ASSERT_NE(notifier, nullptr);
  QObject::connect(notifier, &QSocketNotifier::activated, [&drains] { ++drains.count; });

  constexpr int PerThread = 5000;
  std::vector<std::pair<int, int>> ran;  // (thread, sequence), on the UI thread only
  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i) handOver->Post([&ran, t, i] { ran.emplace_back(t, i); });
    });
  }
  for (int i = 0; i < PerThread; ++i) handOver->Post([&ran, i] { ran.emplace_back(2, i); });
  for (auto& p : posters) p.join();
  EXPECT_TRUE(ProcessUntil([&] { return ran.size() == 3 * PerThread; }));

  int next[3] = {0, 0, 0};
  for (const auto& [thread, sequence] : ran) {
    ASSERT_EQ(sequence, next[thread]) << "thread " << thread;
    ++next[thread];
  }
  EXPECT_GE(drains.count, 1);
  EXPECT_LT(drains.count, 3 * PerThread / 10) << "one wake-up per op floods the loop";

  // Posted without the loop running: all of it waits behind a single wake-up.
  const int before = drains.count;
  int runs = 0;
  for (int i = 0; i < 1000; ++i) handOver->Post([&runs] { ++runs; });
  QApplication::processEvents();
  EXPECT_EQ(runs, 1000);
  EXPECT_EQ(drains.count - before, 1);
}

TEST(HandOver, AnErrorInOneChangeDoesNotLoseTheRest) {
  QObject context;
  auto handOver = THandOver::Create(&context);
  std::vector<int> ran;
  handOver->Post([&ran] { ran.push_back(1); });
  handOver->Post([] { throw std::runtime_error("broken change"); });
  handOver->Post([&ran] { ran.push_back(3); });
  EXPECT_THROW(handOver->Drain(), std::runtime_error);
  handOver->Post([&ran] { ran.push_back(4); });
  QApplication::processEvents();
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST(HandOver, NothingRunsAfterDetach) {
  auto context = std::make_unique<QObject>();
  auto handOver = THandOver::Create(context.get());
  std::atomic<int> runs{0};
  handOver->Post([&runs] { ++runs; });
  handOver->Detach();
  handOver->Post([&runs] { ++runs; });
  QApplication::processEvents();
  EXPECT_EQ(runs, 0) << "pending work is dropped with the window";

  // Posting from another thread once the context is gone touches nothing.
  context.reset();
  std::thread([&] {
    for (int i = 0; i < 100; ++i) handOver->Post([&runs] { ++runs; });
  }).join();
  QApplication::processEvents();
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(handOver->Detached());
}

TEST(HandOver, TheContextGoingAwayDetachesIt) {
  auto context = std::make_unique<QObject>();
  auto handOver = THandOver::Create(context.get());
  int runs = 0;
  handOver->Post([&runs] { ++runs; });
  context.reset();
  EXPECT_TRUE(handOver->Detached());
  handOver->Post([&runs] { ++runs; });
  QApplication::processEvents();
  EXPECT_EQ(runs, 0);
}

// The window's view keeps lines in their place among the other changes, also
// when they come in batches.
TEST(WindowScanView, AppliesChangesInOrderWithLinesInBatches) {
  FormFixture fixture;
  TForm1& f = *fixture.form;
  AddLine(f, "from before");
  const auto view = f.View();
  std::thread job([view] {
    view->AddResult(OkResult("dropped by the clear"));
    view->ClearLines();
    view->SetScanningLook(true);
    for (int i = 0; i < 1000; ++i) view->AddResult(OkResult("line " + std::to_string(i)));
    view->ShowFileName("/img/\xff.bin");
    view->SetProgress(142);
    view->AddResult(OkResult("last"));
  });
  job.join();
  ASSERT_TRUE(ProcessUntil([&] { return static_cast<int>(f.Lines().Count()) == 1001; }));
  EXPECT_EQ(f.Lines()[0], "File \"line 0\": OK");
  EXPECT_EQ(f.Lines()[999], "File \"line 999\": OK");
  EXPECT_EQ(f.Lines()[1000], "File \"last\": OK");
  EXPECT_EQ(f.FaleNameLabel->text(), "/img/\\xFF.bin");
  EXPECT_EQ(f.Gauge->Progress(), 100);
  EXPECT_FALSE(f.Gauge->isHidden());
  EXPECT_TRUE(f.Label2->isHidden());
  EXPECT_TRUE(f.SignatureStepList->isHidden());

  view->SetPerfText("2.355 MBytes/s");
  view->SetScanningLook(false);
  ASSERT_TRUE(ProcessUntil([&] { return f.Gauge->isHidden(); }));
  EXPECT_EQ(f.PerfLabel->text(), "2.355 MBytes/s");
  EXPECT_GE(f.PerfLabel->width(), f.PerfLabel->fontMetrics().horizontalAdvance("2.355 MBytes/s"));
  EXPECT_EQ(f.PerfLabel->pos(), QPoint(8, 176));
  EXPECT_FALSE(f.Label2->isHidden());
  EXPECT_FALSE(f.SignatureStepList->isHidden());
}

// Lines that arrive as fast as a scan can make them show while they arrive:
// the list draws its rows, not white space behind a growing scroll bar.
TEST(ListBox, ShowsLinesWhileTheyArriveFast) {
  FormFixture fixture;
  TForm1& f = *fixture.form;
  f.show();
  const auto view = f.View();
  std::atomic<bool> stop{false};
  std::thread job([&] {
    view->ClearLines();
    for (int i = 0; !stop.load(); ++i) view->AddResult(OkResult("/img/" + std::to_string(i)));
  });
  ASSERT_TRUE(ProcessUntil([&] { return f.Lines().Count() > 20000; }));
  QApplication::processEvents();
  // What the screen shows: what the window's own paints put there.
  const QPoint at = f.ListBox->viewport()->mapTo(&f, QPoint(0, 0));
  const QImage shown = f.screen()->grabWindow(f.winId(), at.x(), at.y(), 120, 32).toImage();
  stop = true;
  job.join();
  const QColor base = f.ListBox->palette().color(QPalette::Base);
  int inked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 120; ++x) inked += shown.pixelColor(x, y) != base;
  EXPECT_GT(inked, 20) << "the first rows are blank";
}

TEST(Gauge, ClampsToItsRangeAndShowsThePercentage) {
  TCGauge gauge;
  const struct {
    int set, shown;
  } table[] = {{42, 42}, {-5, 0}, {0, 0}, {100, 100}, {250, 100}, {7, 7}};
  for (const auto& row : table) {
    gauge.SetProgress(row.set);
    EXPECT_EQ(gauge.Progress(), row.shown) << row.set;
    EXPECT_EQ(gauge.Text(), QString::number(row.shown) + "%");
  }
  // Black bar on white, in a single black border.
  gauge.resize(101, 17);
  gauge.SetProgress(50);
  const QImage image = gauge.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 8), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(100, 8), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(5, 3), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(95, 3), QColor(Qt::white));
}

// A million lines in the window's list: one model row each, no item widgets.
TEST(LineList, HoldsAMillionLinesInTheWindow) {
  FormFixture fixture;
  TForm1& f = *fixture.form;
  f.show();
  for (int batch = 0; batch < 10; ++batch) {
    std::vector<std::string> lines;
    lines.reserve(100000);
    for (int i = 0; i < 100000; ++i) lines.push_back("File \"/img/" + std::to_string(batch * 100000 + i) + "\": OK");
    AddLines(f, std::move(lines));
  }
  f.ListBox->ScrollToBottom();
  QApplication::processEvents();
  EXPECT_EQ(static_cast<int>(f.Lines().Count()), 1000000);
  EXPECT_EQ(f.ListBox->Count(), 1000000);
  EXPECT_EQ(f.ListBox->ItemRect(999999).height(), 16);
  EXPECT_TRUE(f.ListBox->viewport()->rect().contains(f.ListBox->ItemRect(999999).center()));
}

}  // namespace
