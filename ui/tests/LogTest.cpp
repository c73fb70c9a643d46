// "Save log to file": exact bytes, replacing, and failures that lose nothing.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QListView>
#include <QContextMenuEvent>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "tests/TestSupport.h"

namespace {

using namespace ui_testing;
using testing_support::ReadAll;
using testing_support::ScratchDir;

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class Log : public ::testing::Test, protected FormFixture {
 protected:
  void Save(const std::string& path) {
    dialogs->saveAnswer = path;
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
    form->Window().ClearLines();
    AddLines(*form, row.lines);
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
  AddLine(*form, "short");
  Save(path);
  EXPECT_EQ(ReadAll(path), "short\r\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(Log, TheListsPopupMenuSavesTheLog) {
  form->show();
  AddLine(*form, "line");
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), form->ListBox->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(form->ListBox->viewport(), &click);
  EXPECT_TRUE(form->PopupMenu->isVisible());
  form->PopupMenu->close();
  const std::string path = dir / "log.txt";
  dialogs->saveAnswer = path;
  form->Savelogtofile1->trigger();
  EXPECT_EQ(ReadAll(path), "line\r\n");
}

TEST_F(Log, CancelWritesNothing) {
  AddLine(*form, "line");
  dialogs->saveAnswer.reset();
  form->Savelogtofile1Click();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
  EXPECT_TRUE(dialogs->errors.isEmpty());
}

TEST_F(Log, AFailedSaveIsShownAndLeavesTheOldLog) {
  AddLine(*form, "new line");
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
}

// Acts as nobody for its lifetime, unless already an ordinary user: root may
// write anywhere. The whole process changes, its other threads too.
class AsNobody {
 public:
  AsNobody() : wasRoot_(::geteuid() == 0), egid_(::getegid()) {
    if (!wasRoot_) return;
    groups_.resize(static_cast<size_t>(::getgroups(0, nullptr)));
    groups_.resize(static_cast<size_t>(::getgroups(static_cast<int>(groups_.size()), groups_.data())));
    if (::setgroups(0, nullptr) != 0 || ::setegid(65534) != 0 || ::seteuid(65534) != 0) std::abort();
  }
  ~AsNobody() {
    if (!wasRoot_) return;
    if (::seteuid(0) != 0 || ::setegid(egid_) != 0 || ::setgroups(groups_.size(), groups_.data()) != 0)
      std::abort();
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;
  // Hands a file made before to the user this object acts as.
  static void Give(const std::string& path) {
    if (::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) != 0) std::abort();
  }

 private:
  bool wasRoot_;
  gid_t egid_;
  std::vector<gid_t> groups_;
};

// A log the user may write is replaced wherever it sits: through a new file and
// a rename where the folder allows one, rewritten in place where it does not.
// One the user may not write stays as it was.
TEST_F(Log, ReplacesTheLogAsAnOrdinaryUser) {
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const struct {
    const char* what;
    mode_t folderMode, fileMode;
    bool saved, sameFile;
  } table[] = {
      {"open folder", 0755, 0644, true, false},
      {"closed folder", 0555, 0644, true, true},
      {"closed folder, read-only log", 0555, 0444, false, true},
  };
  AddLines(*form, {"File \"/a\": OK", "Warning! x"});
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    const std::string folder = dir / row.what;
    const std::string log = folder + "/log.txt";
    std::filesystem::create_directory(folder);
    Put(log, std::string(100, 'x'));
    AsNobody::Give(folder);
    AsNobody::Give(log);
    ASSERT_EQ(::chmod(log.c_str(), row.fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    dialogs->errors.clear();
    {
      AsNobody nobody;
      Save(log);
    }
    struct stat after {};
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(ReadAll(log), row.saved ? "File \"/a\": OK\r\nWarning! x\r\n" : std::string(100, 'x'));
    EXPECT_EQ(dialogs->errors.size(), row.saved ? 0 : 1) << dialogs->errors.join('\n').toStdString();
    EXPECT_EQ(after.st_ino == before.st_ino, row.sameFile);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "left beside it";
    ::chmod(folder.c_str(), 0755);
  }
}

}  // namespace
