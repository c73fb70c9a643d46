// "Save log to file": exact bytes, replacing, and failures that lose nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QListView>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/qt/TLineList.h"
#include "tests/TestSupport.h"

namespace {

using namespace ui_testing;
using testing_support::ScratchDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class Log : public ::testing::Test, protected FormFixture {
 protected:
  void Save(const std::string& path) {
    dialogs->saveAnswer = QFile::decodeName(QByteArray::fromStdString(path));
    form->Savelogtofile1Click();
  }
  ScratchDir dir;
};

TEST_F(Log, WritesEachLinesBytesAndCrLf) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string bytes;
  } table[] = {
      {"empty", {}, ""},
      {"three",
       {"File \"/a\": OK", "Warning! x", "Couldn't open or read file \"/c\""},
       "File \"/a\": OK\r\nWarning! x\r\nCouldn't open or read file \"/c\"\r\n"},
      {"not UTF-8", {"File \"/img/\xff\xfe\x80.bin\": OK", "\xc3"},
       "File \"/img/\xff\xfe\x80.bin\": OK\r\n\xc3\r\n"},
      {"empty line", {""}, "\r\n"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    form->Lines->Clear();
    form->Lines->Append(row.lines);
    const std::string path = dir / (std::string(row.name) + ".txt");
    Save(path);
    EXPECT_EQ(ReadAll(path), row.bytes);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('\n').toStdString();
}

TEST_F(Log, ReplacesAnExistingFileCompletely) {
  const std::string path = dir / "log.txt";
  Put(path, std::string(10000, 'x'));
  form->Lines->Add("short");
  Save(path);
  EXPECT_EQ(ReadAll(path), "short\r\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(Log, TheListsPopupMenuSavesTheLog) {
  form->show();
  form->Lines->Add("line");
  emit form->ListBox->customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(form->PopupMenu->isVisible());
  form->PopupMenu->close();
  const std::string path = dir / "log.txt";
  dialogs->saveAnswer = QString::fromStdString(path);
  form->Savelogtofile1->trigger();
  EXPECT_EQ(ReadAll(path), "line\r\n");
}

TEST_F(Log, CancelWritesNothing) {
  form->Lines->Add("line");
  dialogs->saveAnswer.reset();
  form->Savelogtofile1Click();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
  EXPECT_TRUE(dialogs->errors.isEmpty());
}

TEST_F(Log, AFailedSaveIsShownAndLeavesTheOldLog) {
  form->Lines->Add("new line");
  // No folder to create the file in.
  const std::string missing = dir / "no such folder/log.txt";
  Save(missing);
  ASSERT_EQ(dialogs->errors.size(), 1);
  EXPECT_TRUE(dialogs->errors[0].contains(QString::fromStdString(missing)))
      << dialogs->errors[0].toStdString();

  // An existing log in a place where nothing new can be created: the name is
  // as long as a name may be, so the file written beside it cannot be named.
  const std::string old = dir / std::string(255, 'L');
  Put(old, "old log\r\n");
  Save(old);
  ASSERT_EQ(dialogs->errors.size(), 2);
  EXPECT_TRUE(dialogs->errors[1].contains(QString::fromStdString(old)));
  EXPECT_EQ(ReadAll(old), "old log\r\n");

  if (::geteuid() != 0) {
    // A folder without write access (root would write anyway).
    const std::string locked = dir / "locked";
    std::filesystem::create_directory(locked);
    Put(locked + "/log.txt", "old log\r\n");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    Save(locked + "/log.txt");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_EQ(dialogs->errors.size(), 3);
    EXPECT_EQ(ReadAll(locked + "/log.txt"), "old log\r\n");
  }
}

}  // namespace
