// The window's layout, start state, anchors, captions and commands.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>
#include <QDragEnterEvent>
#include <QDropEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "TApplication.h"
#include "UiTestSupport.h"
#include "engine/BlockMatcher.h"
#include "job/PerfMeter.h"
#include "platform/qt/TCGauge.h"
#include "platform/TThread.h"
#include "tests/ExpectedLines.h"
#include "tests/TestSupport.h"

namespace {

using namespace ui_testing;

// Each test gets a fresh window through the protected member form, and a dialogs object whose
// answers a test sets before calling a handler.
class Form : public ::testing::Test, protected FormFixture {};

TEST_F(Form, StartsIdleWithStepFourAndBothModes) {
  TForm1& f = *form;
  // The window the fixture built must also be the one the global Form1 points at, and
  // PerfMeasuring must already be set once the window exists.
  EXPECT_EQ(Form1, &f);
  EXPECT_NE(PerfMeasuring, nullptr);
  EXPECT_EQ(f.windowTitle(), "Veltrane");
  // An icon made of files that are missing is not null; its pixmaps are.
  // Each size is a picture of its own: a smaller one is never scaled up.
  for (const int side : {16, 32}) {
    // QIcon::pixmap returns at most the size asked for, so a width and height equal to the side
    // show the icon holds a picture of at least that size.
    const QPixmap pixmap = f.windowIcon().pixmap(QSize(side, side));
    EXPECT_FALSE(pixmap.isNull()) << side;
    EXPECT_EQ(pixmap.width(), side);
    EXPECT_EQ(pixmap.height(), side);
  }
  // Index 2 is the third of the items "1", "2" and "4" checked below, so the index and the text
  // must agree on the step 4.
  EXPECT_EQ(f.SignatureStepList->currentIndex(), 2);
  EXPECT_EQ(f.SignatureStepList->currentText(), "4");
  EXPECT_TRUE(f.CheckBoxMode1->isChecked());
  EXPECT_TRUE(f.CheckBoxMode2XA->isChecked());
  // At rest the gauge is hidden while the alignment label and step list show; the scanning look
  // swaps them, as WindowScanView checks.
  EXPECT_TRUE(f.Gauge->isHidden());
  EXPECT_FALSE(f.Label2->isHidden());
  EXPECT_FALSE(f.SignatureStepList->isHidden());
  EXPECT_EQ(static_cast<int>(f.Lines().Count()), 0);
  EXPECT_TRUE(f.FaleNameLabel->text().isEmpty());
  EXPECT_TRUE(f.PerfLabel->text().isEmpty());
  EXPECT_TRUE(f.Edit->text().isEmpty());
  EXPECT_EQ(f.Gauge->Progress(), 0);
  // File names are data, never markup.
  for (QLabel* label : {f.Label2, f.FaleNameLabel, f.PerfLabel})
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(Form, ComponentsHaveTheirPlacesSizesAndCaptions) {
  TForm1& f = *form;
  // The window opens at this size and position; the rectangles in the table are x, y, width and
  // height relative to the window.
  EXPECT_EQ(f.size(), QSize(496, 223));
  EXPECT_EQ(f.pos(), QPoint(196, 207));
  // One row per control: its objectName, the rectangle its geometry must equal, and its text. A
  // null caption skips the text check for the gauge and the list.
  struct Component {
    const char* name;
    QRect geometry;
    const char* caption;
  };
  const Component table[] = {
      {"Button1", {8, 8, 65, 20}, "Select file"},
      {"Edit", {88, 8, 225, 21}, ""},
      {"Button2", {320, 8, 57, 20}, "Check!"},
      {"CheckBoxMode1", {384, 8, 73, 17}, "Mode 1"},
      {"CheckBoxMode2XA", {384, 24, 97, 17}, "Mode2 / XA"},
      {"Button3", {8, 32, 65, 20}, "Select dir"},
      {"SignatureStepList", {184, 32, 41, 21}, "4"},
      {"Gauge", {80, 32, 297, 17}, nullptr},
      {"FaleNameLabel", {8, 56, 473, 13}, ""},
      {"ListBox", {8, 80, 457, 92}, nullptr},
  };
  for (const Component& c : table) {
    SCOPED_TRACE(c.name);
    auto* w = f.findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), c.geometry);
    if (c.caption == nullptr) continue;
    QString caption;
    // The four widget types are distinct, so at most one cast succeeds; a widget of none of them
    // keeps an empty caption.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) caption = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) caption = e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) caption = l->text();
    // For the combo box the caption is its current item, "4" from the start index 2.
    if (auto* s = qobject_cast<QComboBox*>(w)) caption = s->currentText();
    EXPECT_EQ(caption, c.caption);
  }
  // Auto-sized labels keep their place and height; their width follows the text.
  EXPECT_EQ(f.Label2->text(), "Signature aligment");
  EXPECT_EQ(f.Label2->pos(), QPoint(88, 32));
  EXPECT_EQ(f.Label2->height(), 13);
  // The width must at least hold the text's advance, or the last glyphs would be clipped.
  EXPECT_GE(f.Label2->width(), f.Label2->fontMetrics().horizontalAdvance(f.Label2->text()));
  // right() is x + width - 1, so with x at 88 and the list at 184 the label may be at most 97
  // pixels wide.
  EXPECT_LE(f.Label2->geometry().right(), f.SignatureStepList->x()) << "runs into the list";
  // With its empty text PerfLabel is 3 by 13 pixels at (8, 176), four pixels below the list's
  // bottom edge at 80 + 92 = 172.
  EXPECT_EQ(f.PerfLabel->geometry(), QRect(8, 176, 3, 13));

  // Button2 is the window's default button, the one Enter presses in the keyboard tests below.
  EXPECT_TRUE(f.Button2->isDefault());
  EXPECT_FALSE(f.SignatureStepList->isEditable());
  QStringList items;
  for (int i = 0; i < f.SignatureStepList->count(); ++i) items << f.SignatureStepList->itemText(i);
  EXPECT_EQ(items, QStringList({"1", "2", "4"}));
  // The row height of 16 is also what the drawing test's canvas and the million-line test rely on.
  EXPECT_EQ(f.ListBox->ItemHeight(), 16);
  EXPECT_EQ(f.PopupMenu->objectName(), "PopupMenu");
  // ASSERT rather than EXPECT, so front() is never called on an empty action list.
  ASSERT_EQ(f.PopupMenu->actions().size(), 1);
  EXPECT_EQ(f.PopupMenu->actions().front(), f.Savelogtofile1);
  EXPECT_EQ(f.Savelogtofile1->text(), "Save log to file");
}

TEST_F(Form, CaptionsFitTheirControls) {
  TForm1& f = *form;
  for (QPushButton* b : {f.Button1, f.Button2, f.Button3}) {
    SCOPED_TRACE(b->text().toStdString());
    // initFrom copies the button's rectangle, state, font and palette, and the text is set as
    // well, so the style computes the contents rectangle the button really has.
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    // A font or style whose caption would not fit the contents rectangle at this geometry fails
    // here, per button.
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), room.width());
    EXPECT_LE(b->fontMetrics().height(), room.height());
  }
  for (QCheckBox* c : {f.CheckBoxMode1, f.CheckBoxMode2XA}) {
    SCOPED_TRACE(c->text().toStdString());
    QStyleOptionButton option;
    option.initFrom(c);
    option.text = c->text();
    // For a check box the contents rectangle is the room beside the indicator; only the width is
    // checked.
    const QRect room = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, c);
    EXPECT_LE(c->fontMetrics().horizontalAdvance(c->text()), room.width());
  }
  // Only heights for the labels: Label2's width was checked with the layout, and FaleNameLabel
  // stretches with the window.
  EXPECT_LE(f.Label2->fontMetrics().height(), f.Label2->height());
  EXPECT_LE(f.FaleNameLabel->fontMetrics().height(), f.FaleNameLabel->height());
}

TEST_F(Form, TabOrderFollowsTheTable) {
  TForm1& f = *form;
  const QList<QWidget*> expected = {f.Button1,         f.Edit,    f.Button2, f.CheckBoxMode1,
                                    f.CheckBoxMode2XA, f.ListBox, f.Button3, f.SignatureStepList};
  // Only the listed controls are gathered while walking the focus chain, so inner widgets such as
  // a viewport do not count.
  QList<QWidget*> order;
  QWidget* w = f.Button1;
  do {
    if (expected.contains(w)) order << w;
    w = w->nextInFocusChain();
  } while (w != f.Button1 && order.size() < 20);
  EXPECT_EQ(order, expected);
}

TEST_F(Form, AnchorsFollowAResize) {
  TForm1& f = *form;
  f.show();
  for (const QSize grow : {QSize(100, 50), QSize(0, 0), QSize(37, 200)}) {
    // Both deltas are folded into one number, width in thousands and height in units: (37, 200)
    // shows as 37200.
    SCOPED_TRACE(grow.width() * 1000 + grow.height());
    // FaleNameLabel stretches to the right, ListBox to the right and bottom, and PerfLabel moves
    // down. Growing by (100, 50) gives a 557 by 142 list and PerfLabel at y 226.
    f.resize(QSize(496, 223) + grow);
    EXPECT_EQ(f.FaleNameLabel->geometry(), QRect(8, 56, 473 + grow.width(), 13));
    EXPECT_EQ(f.ListBox->geometry(), QRect(8, 80, 457 + grow.width(), 92 + grow.height()));
    EXPECT_EQ(f.PerfLabel->pos(), QPoint(8, 176 + grow.height()));
    // Nothing else moves.
    EXPECT_EQ(f.Button2->geometry(), QRect(320, 8, 57, 20));
    EXPECT_EQ(f.CheckBoxMode2XA->geometry(), QRect(384, 24, 97, 17));
  }
}

// Smaller than its layout, the window would cut off "Check!" and the list.
TEST_F(Form, CannotShrinkBelowItsLayout) {
  TForm1& f = *form;
  f.show();
  // Being one pixel short in width (495) or in height (222) is enough to be raised back to 496 by
  // 223, so the minimum is exactly the start size.
  for (const QSize smaller : {QSize(100, 50), QSize(495, 223), QSize(496, 222), QSize(0, 0)}) {
    SCOPED_TRACE(smaller.width() * 1000 + smaller.height());
    f.resize(smaller);
    EXPECT_EQ(f.width(), 496);
    EXPECT_EQ(f.height(), 223);
  }
  // A minimum only: there is no maximum size.
  f.resize(600, 300);
  EXPECT_EQ(f.size(), QSize(600, 300)) << "it may still grow";
}

// "Check!" is the default button: Enter presses it from every control where
// Enter means nothing of its own. A focused push button takes Enter itself.
TEST_F(Form, EnterPressesCheckOrTheFocusedButton) {
  TForm1& f = *form;
  AddLine(f, "a line, so that the list has a current item");
  f.show();
  f.activateWindow();
  // hasFocus is true only in the active window, so the rows wait for activation first.
  ASSERT_TRUE(ProcessUntil([&] { return f.isActiveWindow(); }));
  QSignalSpy select(f.Button1, &QPushButton::clicked);
  QSignalSpy check(f.Button2, &QPushButton::clicked);
  QSignalSpy dir(f.Button3, &QPushButton::clicked);
  // Each row pairs a focused control with the one spy that must fire once; the other two spies
  // must stay at zero.
  const struct {
    QWidget* focus;
    QSignalSpy* pressed;
  } table[] = {
      {f.Edit, &check},    {f.CheckBoxMode1, &check}, {f.CheckBoxMode2XA, &check},
      {f.ListBox, &check}, {f.SignatureStepList, &check}, {f.Button2, &check},
      {f.Button1, &select}, {f.Button3, &dir},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.focus->objectName().toStdString());
    row.focus->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row.focus->hasFocus());
    // Return is the main key; Enter is the keypad key and carries KeypadModifier, as real keypad
    // events do.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      // Spies are cleared before each key, so every count belongs to a single press.
      for (QSignalSpy* spy : {&select, &check, &dir}) spy->clear();
      QTest::keyClick(row.focus, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      for (QSignalSpy* spy : {&select, &check, &dir})
        EXPECT_EQ(spy->count(), spy == row.pressed ? 1 : 0) << (key == Qt::Key_Enter ? "Enter" : "Return");
    }
  }
  // Enter changed nothing where it was passed on.
  EXPECT_TRUE(f.CheckBoxMode1->isChecked());
  EXPECT_TRUE(f.CheckBoxMode2XA->isChecked());
  // Index 2 is still "4": Enter on the combo box neither stepped nor opened it.
  EXPECT_EQ(f.SignatureStepList->currentIndex(), 2);
  EXPECT_FALSE(f.SignatureStepList->view()->isVisible()) << "the drop-down opened";
  EXPECT_EQ(f.Job(), nullptr) << "an empty path starts nothing";
}

// The default-button look is on the button Enter presses: "Select file" while
// it has the focus at start, "Check!" once the focus is anywhere but a push button.
TEST_F(Form, TheDefaultLookFollowsTheButtonEnterPresses) {
  TForm1& f = *form;
  f.show();
  f.activateWindow();
  ASSERT_TRUE(ProcessUntil([&] { return f.isActiveWindow(); }));
  // At start the focus rests on Button1.
  ASSERT_TRUE(f.Button1->hasFocus());
  const struct {
    QWidget* focus;
    QPushButton* drawnDefault;
  } table[] = {{f.Button1, f.Button1}, {f.Edit, f.Button2}, {f.Button3, f.Button3},
               {f.ListBox, f.Button2}, {f.Button2, f.Button2}, {f.CheckBoxMode1, f.Button2}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.focus->objectName().toStdString());
    row.focus->setFocus(Qt::TabFocusReason);
    // Processing events lets the focus change reach the buttons before their default state is
    // read.
    QApplication::processEvents();
    // In every row exactly one of the three buttons is default, the one Enter would press.
    for (QPushButton* b : {f.Button1, f.Button2, f.Button3}) EXPECT_EQ(b->isDefault(), b == row.drawnDefault);
  }
}

// The popup menu has keys of its own: Shift+F10 on the list, and Ctrl+S saves
// the log from anywhere in the window.
TEST_F(Form, ShiftF10OpensThePopupMenuAndCtrlSSaves) {
  TForm1& f = *form;
  f.show();
  f.activateWindow();
  ASSERT_TRUE(ProcessUntil([&] { return f.isActiveWindow(); }));
  f.ListBox->setFocus(Qt::TabFocusReason);
  // Shift+F10 is the keyboard's context-menu key, sent to the focused list.
  QTest::keyClick(f.ListBox, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(f.PopupMenu->isVisible());
  f.PopupMenu->close();
  EXPECT_EQ(f.Savelogtofile1->shortcut(), QKeySequence("Ctrl+S")) << "the menu shows the key";

  testing_support::ScratchDir dir;
  AddLine(f, "line");
  // Ctrl+S is pressed once from Edit and once from ListBox; each press saves to a log named after
  // the focused control, so both files must exist.
  for (QWidget* focus : {static_cast<QWidget*>(f.Edit), static_cast<QWidget*>(f.ListBox)}) {
    const std::string log = dir / (focus->objectName().toStdString() + ".txt");
    // saveAnswer is the path the save dialog hands back to the handler.
    dialogs->saveAnswer = log;
    focus->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(std::filesystem::exists(log)) << focus->objectName().toStdString();
  }
}

// A dropped name that is not UTF-8 arrives percent-encoded: the field shows
// replacement characters, and the file itself is what "Check!" scans.
TEST_F(Form, ADroppedNameThatIsNotUtf8IsScannedByItsBytes) {
  TForm1& f = *form;
  testing_support::CwdScope keepCwd;
  testing_support::ScratchDir dir;
  // The byte 0xFF can never occur in UTF-8, so no QString holds this name unchanged.
  const std::string name = dir / "bad-\xff.bin";
  testing_support::WriteFile(name, testing_support::CleanBytes(10));
  QMimeData data;
  // The URL is built from its encoded form so that %FF stands for the single byte 0xFF in the
  // path.
  data.setUrls({QUrl::fromEncoded(QByteArray("file://") + QByteArray::fromStdString(dir.path().string()) + "/bad-%FF.bin")});
  f.show();
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &drop);
  // The field shows U+FFFD in place of the byte.
  EXPECT_EQ(f.Edit->text(), QString::fromStdString(dir / "bad-") + QChar::ReplacementCharacter + ".bin");
  f.Button2Click();
  ASSERT_NE(f.Job(), nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return f.Job()->Finished(); }));
  // The gauge hides once the scanning look ends, so the lines are read only after the window has
  // taken the whole result.
  ASSERT_TRUE(ProcessUntil([&] { return f.Gauge->isHidden(); }));
  // Exactly one OK line naming the real bytes shows the scan opened the file, not the text shown
  // in the field.
  EXPECT_EQ(f.Lines().Lines(), std::vector<std::string>{testing_support::OkLine(name)});
}

// Once the keyboard has moved the focus, the control that has it shows a mark:
// it looks different with the focus than without, the default button and the
// list (empty or not) included.
TEST_F(Form, AfterTabTheFocusedControlShowsAMark) {
  TForm1& f = *form;
  f.show();
  f.activateWindow();
  ASSERT_TRUE(ProcessUntil([&] { return f.isActiveWindow(); }));
  ASSERT_TRUE(f.Button1->hasFocus());
  // The Tab sequence after Button1 and back to it, so each control gains and loses focus once per
  // pass; the second pass starts from Button1 again.
  const QList<QWidget*> order = {f.Edit,    f.Button2, f.CheckBoxMode1,     f.CheckBoxMode2XA,
                                 f.ListBox, f.Button3, f.SignatureStepList, f.Button1};
  for (const bool withLines : {false, true}) {
    SCOPED_TRACE(withLines ? "list with lines" : "empty list");
    if (withLines) AddLines(f, {"File \"/a\": OK", "File \"/b\": OK"});
    QMap<QWidget*, QImage> focused, unfocused;
    QWidget* previous = QApplication::focusWidget();
    for (QWidget* next : order) {
      // Each Tab goes to the control that had the focus; grabbing next right after gives its
      // focused picture, and grabbing previous gives its picture without focus.
      QTest::keyClick(previous, Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
      focused[next] = next->grab().toImage();
      unfocused[previous] = previous->grab().toImage();
      previous = next;
    }
    for (QWidget* w : order)
      EXPECT_NE(focused[w], unfocused[w]) << w->objectName().toStdString() << " shows no mark";
  }
}

TEST(ListBoxColours, WarningLinesAreRedTheRestBlack) {
  const struct {
    const char* line;
    Qt::GlobalColor colour;
  } table[] = {
      {"Warning! Sync signature was found at position 2052  in file \"/a\". Mode: Mode 1", Qt::red},
      {"Warning! More than 100 sync signatures was found in file \"/a\".", Qt::red},
      {"File \"/img/Warning.bin\": OK", Qt::red},
      {"File \"/img/warning.bin\": OK", Qt::black},
      {"Couldn't open or read file \"/a\"", Qt::black},
      {"WARNING", Qt::black},
      {"", Qt::black},
  };
  for (const auto& row : table) {
    // The rows show the match is on "Warning" with exactly that case, anywhere in the line: a file
    // named Warning.bin is red, "warning" and "WARNING" are black, and an empty line is black.
    EXPECT_EQ(TForm1::ListBoxLineColor(row.line), QColor(row.colour)) << row.line;
  }
}

// The handler draws with the colour it chose, on the right background.
TEST_F(Form, DrawItemPaintsTheLineInItsColour) {
  TForm1& f = *form;
  AddLine(f, "Warning! red");
  AddLine(f, "black");
  EXPECT_EQ(f.ListBox->ItemHeight(), 16);

  const auto draw = [&](int index, bool selected) {
    QImage image(200, 16, QImage::Format_RGB32);
    // The canvas starts green, so any pixel the handler leaves unpainted stays green.
    image.fill(Qt::green);
    QPainter canvas(&image);
    f.ListBoxDrawItem(canvas, index, image.rect(), selected);
    canvas.end();
    return image;
  };
  // Glyph edges are smoothed: a pixel counts by the colour it leans to.
  const auto count = [](const QImage& image, const auto& is) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += is(image.pixelColor(x, y));
    return n;
  };
  // Loose bounds, so smoothed glyph edges still count for the colour they lean to.
  const auto red = [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
  const auto black = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
  const auto green = [](QColor c) { return c == QColor(Qt::green); };
  const QImage warning = draw(0, false);
  // Index 0 is drawn unselected and index 1 selected, so both backgrounds are checked.
  const QImage plain = draw(1, true);
  EXPECT_GT(count(warning, red), 0);
  EXPECT_EQ(count(warning, black), 0);
  EXPECT_EQ(count(warning, green), 0) << "the whole rectangle is filled";
  // The bottom-right pixel (199, 15) lies beyond any text, so it shows the background: Base
  // unselected, Highlight selected.
  EXPECT_EQ(warning.pixelColor(199, 15), f.ListBox->palette().color(QPalette::Base));
  EXPECT_GT(count(plain, black), 0);
  EXPECT_EQ(count(plain, red), 0);
  EXPECT_EQ(plain.pixelColor(199, 15), f.ListBox->palette().color(QPalette::Highlight));
  // The text starts two pixels in.
  for (int y = 0; y < 16; ++y) EXPECT_FALSE(red(warning.pixelColor(1, y)));
}

TEST_F(Form, SelectFileFillsTheEditAndClearsTheList) {
  TForm1& f = *form;
  AddLine(f, "old line");
  f.FaleNameLabel->setText("/old/file");
  f.Edit->setText("/before");

  // An empty openAnswer is a cancelled dialog: the edit, the list and the label keep what they
  // had.
  dialogs->openAnswer.reset();
  f.Button1Click();
  EXPECT_EQ(f.Edit->text(), "/before");
  EXPECT_EQ(static_cast<int>(f.Lines().Count()), 1);
  EXPECT_EQ(f.FaleNameLabel->text(), "/old/file");

  dialogs->openAnswer = "/img/track01.bin";
  // A chosen file replaces the edit text and clears both the list and the file-name label.
  f.Button1Click();
  EXPECT_EQ(f.Edit->text(), "/img/track01.bin");
  EXPECT_EQ(static_cast<int>(f.Lines().Count()), 0);
  EXPECT_TRUE(f.FaleNameLabel->text().isEmpty());
}

TEST_F(Form, SelectDirPutsTheFolderMaskIntoTheEdit) {
  TForm1& f = *form;
  dialogs->folderAnswer.reset();
  f.Edit->setText("/before");
  AddLine(f, "old line");
  f.Button3Click();
  EXPECT_EQ(f.Edit->text(), "/before");
  EXPECT_EQ(static_cast<int>(f.Lines().Count()), 1);
  // One title was recorded, from the cancelled call.
  EXPECT_EQ(dialogs->folderTitles, QStringList{"Select path to scan"});

  const struct {
    const char* folder;
    const char* edit;
  } table[] = {{"/img", "/img/*"}, {"/", "/*"}, {"/img/", "/img/*"}, {"/ä ö", "/ä ö/*"}};
  for (const auto& row : table) {
    AddLine(f, "old line");
    f.FaleNameLabel->setText("/old/file");
    dialogs->folderAnswer = row.folder;
    f.Button3Click();
    EXPECT_EQ(f.Edit->text(), QString::fromUtf8(row.edit));
    EXPECT_EQ(static_cast<int>(f.Lines().Count()), 0);
    EXPECT_TRUE(f.FaleNameLabel->text().isEmpty());
  }
}

// A file or folder dropped on the window, over the edit field too, is taken as
// "Select file" or "Select dir" takes it; anything else changes nothing.
TEST_F(Form, DroppingAFileOrFolderFillsTheEdit) {
  TForm1& f = *form;
  f.show();
  testing_support::ScratchDir dir;
  std::filesystem::create_directory(dir / "img");
  std::ofstream(dir / "track01.bin") << "x";
  const QString root = QString::fromStdString(dir.path().string());
  const struct {
    const char* what;
    QList<QUrl> urls;
    QWidget* target;
    QString edit;  // empty: the drop is refused
  } table[] = {
      {"file", {QUrl::fromLocalFile(root + "/track01.bin")}, f.ListBox, root + "/track01.bin"},
      {"folder", {QUrl::fromLocalFile(root + "/img")}, &f, root + "/img/*"},
      {"folder on the edit field", {QUrl::fromLocalFile(root + "/img")}, f.Edit, root + "/img/*"},
      {"a web address", {QUrl("https://example.org/a.bin")}, &f, ""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    f.Edit->setText("/before");
    AddLine(f, "from the last scan");
    f.FaleNameLabel->setText("/old/file");
    QMimeData data;
    data.setUrls(row.urls);
    data.setText(row.urls.front().toString());  // file managers offer it as text too
    // Events go to the centre of the target, in the target's own coordinates, as a real drop over
    // that control would.
    const QPoint at = row.target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row.target, &enter);
    // The enter event is accepted exactly when the drop will be taken, so a web address is refused
    // already on entering.
    EXPECT_EQ(enter.isAccepted(), !row.edit.isEmpty());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row.target, &drop);
    const bool taken = !row.edit.isEmpty();
    EXPECT_EQ(f.Edit->text(), taken ? row.edit : QString("/before"));
    EXPECT_EQ(static_cast<int>(f.Lines().Count()), taken ? 0 : 1);
    EXPECT_EQ(f.FaleNameLabel->text().isEmpty(), taken);
    // A refused drop leaves its line, so the list is cleared before the next row adds one.
    f.Window().ClearLines();
  }
}

// An error escaping a handler is shown, and the loop goes on.
TEST(Application, ShowsAnErrorThatEscapesAHandler) {
  class Thrower : public QObject {
   protected:
    // Throws from event() for user events only, so the exception leaves a handler inside the event
    // loop.
    bool event(QEvent* e) override {
      if (e->type() == QEvent::User) throw std::runtime_error("broken handler");
      return QObject::event(e);
    }
  };
  auto* app = static_cast<TApplication*>(QApplication::instance());
  QStringList shown;
  // The standard ShowError is kept and restored before the test ends, since the lambda refers to
  // the local list shown.
  const auto standard = app->ShowError;
  app->ShowError = [&](const QString& message) { shown << message; };
  Thrower thrower;
  QApplication::postEvent(&thrower, new QEvent(QEvent::User));
  // A second event shows the loop goes on after the first throw and still delivers the next event.
  QApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QApplication::processEvents();
  app->ShowError = standard;
  EXPECT_EQ(shown, QStringList({"broken handler", "broken handler"}));
}

}  // namespace
