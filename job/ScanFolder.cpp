#include "ScanFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "PathRules.h"

namespace {

struct Walk {
  const std::string& mask;
  ModeMask modeMask;
  ScanView* lines;
  const std::atomic<bool>* stopRequested;

  bool Stopping() const {
    return stopRequested != nullptr && stopRequested->load(std::memory_order_relaxed);
  }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Kind { File, Directory, Skip };

struct Entry {
  std::string name;
  Kind kind;
};

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

// A link is scanned as a file under its own name, whatever it points to, unless
// it points to a directory: those can lead out of the tree or round in a loop.
Kind KindOf(int dirFd, const dirent& e) {
  unsigned char type = e.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(dirFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::File;
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
  }
  if (type == DT_DIR) return Kind::Directory;
  if (type == DT_LNK) {
    struct stat st {};
    if (::fstatat(dirFd, e.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) return Kind::Skip;
  }
  return Kind::File;
}

// The matching entries, sorted by name so that a scan lists the same tree the
// same way every time. Dot-directories are left out here. False when the folder
// could not be listed whole (out of handles, a read error); `entries` then holds
// what was listed.
bool ListEntries(int dirFd, const std::string& mask, std::vector<Entry>& entries) {
  const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return false;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return false;
  }
  ::rewinddir(dir);
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      whole = errno == 0;
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
    const Kind kind = KindOf(dirFd, *e);
    if (kind == Kind::Skip || (kind == Kind::Directory && name.front() == '.')) continue;
    entries.push_back({name, kind});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return whole;
}

void ScanOneFile(const Walk& walk, const std::string& path, bool& stopped) {
  TFileProgress progress(walk.lines);
  TSigFoundInFile signatures(walk.lines);
  walk.lines->ShowFileName(path);
  const int64_t r = ScanFile(path, walk.modeMask, &progress, &signatures, walk.stopRequested);
  if (r == Stopped) {
    stopped = true;  // not read to its end, so neither OK nor unreadable
  } else if (r == OpenOrReadFailed) {
    walk.lines->AddLine(UnreadableFileLine(path));
  } else if (r == ReachedEnd && signatures.Count() == 0) {
    walk.lines->AddLine(OkLine(path));
  }
}

// Walks the directory open as dirFd, which is also the current directory, named
// `here`. Returns false when the walk must stop.
bool WalkDirectory(const Walk& walk, int dirFd, const std::string& here) {
  std::vector<Entry> entries;
  // Its files would otherwise go missing without a word.
  if (!ListEntries(dirFd, walk.mask, entries)) walk.lines->AddLine(UnreadableFolderLine(here));
  for (const Entry& entry : entries) {
    if (walk.Stopping()) return false;
    const std::string path = Join(here, entry.name);
    if (entry.kind == Kind::File) {
      bool stopped = false;
      ScanOneFile(walk, path, stopped);
      if (stopped) return false;
      continue;
    }
    // A folder whose path is too long to open its files by name is reported
    // rather than walked, so that none of its files goes missing unnoticed. Its
    // path, a '/', the longest name and the NUL must fit in PATH_MAX.
    Fd sub(path.size() <= PATH_MAX - NAME_MAX - 2
               ? ::openat(dirFd, entry.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)
               : -1);
    if (sub.get() < 0 || ::fchdir(sub.get()) != 0) {
      walk.lines->AddLine(UnreadableFolderLine(path));
      continue;
    }
    const bool goOn = WalkDirectory(walk, sub.get(), path);
    // Back to exactly the directory we left, even if it has moved meanwhile. If
    // its search permission was taken away meanwhile, that fails; the walk goes on
    // all the same, as it opens files by full path and folders through handles.
    [[maybe_unused]] const int back = ::fchdir(dirFd);
    if (!goOn) return false;
  }
  return true;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

void ScanFolder(const std::string& mask, ModeMask modeMask, ScanView* lines,
                const std::atomic<bool>* stopRequested) {
  if (lines == nullptr) return;
  const std::string here = CurrentDirectory();
  Fd dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (here.empty() || dir.get() < 0) return;  // nothing here can be listed or named
  WalkDirectory(Walk{mask, modeMask, lines, stopRequested}, dir.get(), here);
  // The walk has already come back unless a way back failed, and then there is
  // nothing better to go to.
  [[maybe_unused]] const int back = ::fchdir(dir.get());
}
