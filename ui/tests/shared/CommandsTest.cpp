// The window's behaviour against fake components: the commands, Enter and the
// default-button look, the keys, drops, the looks, the question and the error
// box. The same cases hold for every toolkit's window.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeWindow.h"
#include "MainWindow.h"
#include "job/PerfMeter.h"
#include "job/ScanJob.h"
#include "tests/ExpectedLines.h"
#include "tests/TestSupport.h"

namespace {

using fake::FakeWindow;
using testing_support::OkLine;
using testing_support::ScratchDir;
using window::Focus;
using window::Key;

// The UTF-8 bytes of U+FFFD, the replacement character; the non-UTF-8 name test expects one of
// these for each of its two bytes that are not UTF-8.
const std::string Replacement = "\xEF\xBF\xBD";
// What "Select dir" puts between a folder and its mask.
#ifdef _WIN32
const std::string Sep = "\\";
#else
const std::string Sep = "/";
#endif

// PerfMeasuring is already set once a window exists; the shut-down test below expects it to be
// null again after ShutDown.
TEST(Window, StartsWithCheckAsTheDefaultButtonAndTheMeterPaused) {
  FakeWindow w;
  EXPECT_NE(PerfMeasuring, nullptr);
  EXPECT_FALSE(w.Button1.isDefault);
  EXPECT_TRUE(w.Button2.isDefault);
  EXPECT_FALSE(w.Button3.isDefault);
  EXPECT_EQ(w.window->Lines().Count(), 0u);
  EXPECT_EQ(w.window->Job(), nullptr);
}

// The button drawn as the default is the one Enter presses, wherever the
// focus is: a focused push button takes Enter itself, as on Windows.
TEST(Window, EnterPressesTheButtonDrawnAsTheDefault) {
  // For each focus, whether Enter ends up in "Select file" (opens) or "Select dir" (browses).
  // Button2 is "Check!", which with the empty edit starts nothing. So the ListBox and Other rows,
  // with neither count changing and exactly one default button, show that Enter there goes to
  // "Check!".
  const struct {
    Focus focus;
    bool opens, browses;
  } table[] = {
      {Focus::Button1, true, false}, {Focus::Button2, false, false}, {Focus::Button3, false, true},
      {Focus::ListBox, false, false}, {Focus::Other, false, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(static_cast<int>(row.focus));
    FakeWindow w;
    w.window->FocusMoved(row.focus);
    const Focus target = TMainWindow::EnterTarget(row.focus);
    EXPECT_EQ(w.Button1.isDefault, target == Focus::Button1);
    EXPECT_EQ(w.Button2.isDefault, target == Focus::Button2);
    EXPECT_EQ(w.Button3.isDefault, target == Focus::Button3);
    // The bools add up as 0 or 1, so this holds only if exactly one button has the default look
    // for any focus.
    EXPECT_EQ(w.Button1.isDefault + w.Button2.isDefault + w.Button3.isDefault, 1);
    EXPECT_TRUE(w.window->KeyPressed(Key::Enter, row.focus));
    EXPECT_EQ(w.Dialogs.opened, row.opens ? 1 : 0);
    EXPECT_EQ(w.Dialogs.folderTitles.size(), row.browses ? 1u : 0u);
    EXPECT_EQ(w.window->Job(), nullptr) << "Check! with an empty path starts nothing";
  }
}

// Menu pops the list's menu as Shift+F10 does. With the focus elsewhere, false leaves the key to
// the edit field. Ctrl+S asks for a save name from any focus, so three presses give three asks
// even though each is cancelled.
TEST(Window, ShiftF10OpensTheListsPopupMenuAndCtrlSSaves) {
  FakeWindow w;
  EXPECT_TRUE(w.window->KeyPressed(Key::ShiftF10, Focus::ListBox));
  EXPECT_TRUE(w.window->KeyPressed(Key::Menu, Focus::ListBox));
  EXPECT_EQ(w.ListBox.popups, 2);
  EXPECT_FALSE(w.window->KeyPressed(Key::ShiftF10, Focus::Other)) << "the edit field's own menu";
  EXPECT_EQ(w.ListBox.popups, 2);
  for (const Focus focus : {Focus::Other, Focus::ListBox, Focus::Button1}) {
    EXPECT_TRUE(w.window->KeyPressed(Key::CtrlS, focus));
  }
  EXPECT_EQ(w.Dialogs.saved, 3);
}

TEST(Window, SelectFileAndSelectDirFillTheEditAndClearTheList) {
  FakeWindow w;
  // Restores an old line, a file label and an edit text before each action, so that each action's
  // clearing can be seen.
  const auto prime = [&] {
    TLineList old;
    old.Add("old line");
    w.window->AddLines(std::move(old));
    w.FaleNameLabel.text = "/old/file";
    w.Edit.text = "/before";
  };
  prime();
  // With no answers set, both dialogs return nothing and nothing changes, yet the folder dialog
  // was still shown with its title.
  w.window->Button1Click();  // cancelled
  w.window->Button3Click();  // cancelled
  EXPECT_EQ(w.Edit.text, "/before");
  EXPECT_EQ(w.window->Lines().Count(), 1u);
  EXPECT_EQ(w.FaleNameLabel.text, "/old/file");
  EXPECT_EQ(w.Dialogs.folderTitles, std::vector<std::string>{"Select path to scan"});

  w.Dialogs.openAnswer = "/img/track01.bin";
  w.window->Button1Click();
  EXPECT_EQ(w.Edit.text, "/img/track01.bin");
  EXPECT_EQ(w.window->Lines().Count(), 0u);
  EXPECT_EQ(w.FaleNameLabel.text, "");

  const struct {
    std::string folder;
    std::string edit;
  } table[] = {{"/img", "/img" + Sep + "*"},
               {"/", "/*"},
               {"/img/", "/img/*"},
               {"/\xc3\xa4 \xc3\xb6", "/\xc3\xa4 \xc3\xb6" + Sep + "*"}};
  for (const auto& row : table) {
    prime();
    w.Dialogs.folderAnswer = row.folder;
    w.window->Button3Click();
    EXPECT_EQ(w.Edit.text, row.edit);
    EXPECT_EQ(w.window->Lines().Count(), 0u);
    EXPECT_EQ(w.FaleNameLabel.text, "");
  }
}

TEST(Window, ADroppedFolderGivesItsMaskAndAFileItself) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "img");
  testing_support::WriteFile(dir / "a.bin", {1, 2, 3});
  FakeWindow w;
  w.window->Dropped(dir / "img");
  EXPECT_EQ(w.Edit.text, (dir / "img") + Sep + "*");
  w.window->Dropped(dir / "a.bin");
  EXPECT_EQ(w.Edit.text, dir / "a.bin");
  // A name that does not exist is taken as a file, not as a folder.
  w.window->Dropped(dir / "gone.bin");  // what "Select file" would take too
  EXPECT_EQ(w.Edit.text, dir / "gone.bin");
}

// A chosen or dropped name that is not UTF-8 shows replacement characters, and
// "Check!" scans the name's own bytes until the user edits the field.
TEST(Window, ANameThatIsNotUtf8IsScannedByItsBytes) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: these bytes name no file there (lone surrogates are "
                  "the Windows case, tested in tests/windows)";
#endif
  ScratchDir dir;
  const std::string name = dir / "bad-\xff\xfe.bin";
  testing_support::WriteFile(name, testing_support::CleanBytes(100));
  testing_support::CwdScope keepCwd;
  // The same bytes come in once through a drop and once through "Select file", in a fresh window
  // each time.
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "dropped" : "chosen");
    FakeWindow w;
    w.Dialogs.openAnswer = name;
    if (dropped)
      w.window->Dropped(name);
    else
      w.window->Button1Click();
    // The label text shows two replacement characters, but the scan below still reports the name's
    // raw bytes.
    EXPECT_EQ(w.Edit.text, (dir / "bad-") + Replacement + Replacement + ".bin");
    ASSERT_TRUE(w.CheckAndWait());
    EXPECT_EQ(w.window->Lines().Lines(), std::vector<std::string>{OkLine(name)});

    // Edited: the field's text is the path.
    w.Edit.text = dir / "other.bin";
    // The file is written only after the edit, which shows that "Check!" reads the field's text
    // when it is pressed.
    testing_support::WriteFile(dir / "other.bin", testing_support::CleanBytes(10));
    ASSERT_TRUE(w.CheckAndWait());
    EXPECT_EQ(w.window->Lines().Lines(), std::vector<std::string>{OkLine(dir / "other.bin")});
  }
}

TEST(Window, CheckTakesTheStep) {
  ScratchDir dir;
  testing_support::CwdScope keepCwd;
  testing_support::WriteFile(dir / "x.bin", testing_support::CleanBytes(10));
  const struct {
    int index;
    int32_t step;
  } table[] = {{0, 1}, {1, 2}, {2, 4}, {-1, 4}};
  FakeWindow w;
  w.Edit.text = dir / "x.bin";
  for (const auto& row : table) {
    SCOPED_TRACE(row.index);
    // The reset makes an unset step show as 0. It is skipped for -1, so the kept step can be seen.
    if (row.index >= 0) SignatureStep = 0;
    w.SignatureStepList.index = row.index;
    ASSERT_TRUE(w.CheckAndWait());
    EXPECT_EQ(SignatureStep.load(), row.step) << "no choice keeps the last step";
  }
}

TEST(Window, TheLooksSwitchAndTheQuestionClosesWhenTheScanEnds) {
  FakeWindow w;
  w.window->SetScanningLook(true);
  EXPECT_TRUE(w.Gauge.visible);
  EXPECT_FALSE(w.Label2.visible);
  EXPECT_FALSE(w.SignatureStepList.visible);
  // The open question is closed only when the window goes back to the idle look, not when a scan's
  // look starts.
  EXPECT_EQ(w.Dialogs.questionsClosed, 0);
  w.window->SetScanningLook(false);
  EXPECT_FALSE(w.Gauge.visible);
  EXPECT_TRUE(w.Label2.visible);
  EXPECT_TRUE(w.SignatureStepList.visible);
  EXPECT_EQ(w.Dialogs.questionsClosed, 1);

  // A byte that is not UTF-8 shows as a hex escape in the label, not as a replacement character.
  w.window->ShowFileName("/img/\xff.bin");
  EXPECT_EQ(w.FaleNameLabel.text, "/img/\\xFF.bin");
  // Progress is clamped to 0..100, so 142 shows as 100, -3 as 0, and 42 stays 42.
  for (const auto& [set, shown] : {std::pair{142, 100}, {-3, 0}, {42, 42}}) {
    w.window->SetProgress(set);
    EXPECT_EQ(w.Gauge.progress, shown);
  }
  w.window->SetPerfText("2.355 MBytes/s");
  EXPECT_EQ(w.PerfLabel.text, "2.355 MBytes/s");
}

// A line is red when it contains "Warning" with that exact case anywhere, even inside a file name.
// So "warning" and "WARNING" stay black.
TEST(Window, ColourRule) {
  const struct {
    const char* line;
    LineColour colour;
  } table[] = {
      {"Warning! Sync signature was found at position 2052  in file \"/a\". Mode: Mode 1", LineColour::Red},
      {"Warning! More than 100 sync signatures was found in file \"/a\".", LineColour::Red},
      {"File \"/img/Warning.bin\": OK", LineColour::Red},
      {"File \"/img/warning.bin\": OK", LineColour::Black},
      {"Couldn't open or read file \"/a\"", LineColour::Black},
      {"WARNING", LineColour::Black},
      {"", LineColour::Black},
  };
  for (const auto& row : table) EXPECT_EQ(ColourOf(row.line), row.colour) << row.line;
}

TEST(Window, AnErrorFromAHandlerIsShownInTheErrorBox) {
  FakeWindow w;
  w.window->HandlerFailed(std::make_exception_ptr(std::runtime_error("broken handler")));
  // A thrown value that is not a std::exception has no message, so the box shows a fixed text
  // instead.
  w.window->HandlerFailed(std::make_exception_ptr(42));
  EXPECT_EQ(w.Dialogs.errors, (std::vector<std::string>{"broken handler", "Unknown error."}));
}

TEST(Window, AfterShutDownNoChangeReachesTheComponents) {
  FakeWindow w;
  const auto view = w.window->View();
  // ShutDown clears PerfMeasuring. The view handle taken before it still takes calls, but after
  // the drain none of them reach a component.
  w.window->ShutDown();
  EXPECT_EQ(PerfMeasuring, nullptr);
  view->AddResult(OkResult("/late"));
  view->SetScanningLook(true);
  view->ShowFileName("/late");
  w.poster->Drain();
  EXPECT_EQ(w.window->Lines().Count(), 0u);
  EXPECT_FALSE(w.Gauge.visible);
  EXPECT_EQ(w.FaleNameLabel.text, "");
  // A second ShutDown is expected to do nothing.
  w.window->ShutDown();  // again: nothing happens
}

// A scan's changes reach the window in order, its lines in batches, and the
// file label and gauge, which change with every file, as their latest values
// only: a scan of many small files never floods the UI thread.
TEST(Window, TheViewCoalescesLinesAndLabelChanges) {
  FakeWindow w;
  const auto view = w.window->View();
  // The thread feeds the view the way a scan does, off the thread that drains. join() makes sure
  // that everything is posted before the counts are read.
  std::thread job([&] {
    view->AddResult(OkResult("dropped by the clear"));
    // The clear drops the result posted before it, which is why the first line is "/img/0".
    view->ClearLines();
    view->SetScanningLook(true);
    for (int i = 0; i < 10000; ++i) {
      view->ShowFileName("/img/" + std::to_string(i));
      view->SetProgress(i % 101);
      view->AddResult(OkResult("/img/" + std::to_string(i)));
    }
    view->AddResult(OkResult("last"));
  });
  job.join();
  // Every change waiting before the drain shares the one wake-up.
  EXPECT_EQ(w.poster->wakes, 1) << "one wake-up for everything waiting";
  // Only the list changes made by the drain are counted.
  const int changesBefore = w.ListBox.changes;
  w.poster->Drain();
  // The loop gives 10000 lines and "last" one more, so 10001. The result dropped by the clear is
  // not among them.
  ASSERT_EQ(w.window->Lines().Count(), 10001u);
  EXPECT_EQ(w.window->Lines()[0], "File \"/img/0\": OK");
  EXPECT_EQ(w.window->Lines()[10000], "File \"last\": OK");
  EXPECT_EQ(w.FaleNameLabel.text, "/img/9999");
  // Only the last value set reaches the gauge: 9999 % 101 = 0, because 99 × 101 = 9999.
  EXPECT_EQ(w.Gauge.progress, 9999 % 101);
  EXPECT_TRUE(w.Gauge.visible);
  // The clear, then lines in a few batches: not one change per line.
  EXPECT_LE(w.ListBox.changes - changesBefore, 4);
}

}  // namespace
