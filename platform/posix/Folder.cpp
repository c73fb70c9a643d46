#include "platform/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Wildcard.h"
#include "platform/posix/OutOfHandles.h"

namespace platform {
namespace {

// O_NONBLOCK: a folder never blocks, but an entry swapped for a FIFO between the
// look and the open must not hang the walk either.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

int Fd(const Folder& folder) { return static_cast<int>(folder.Native()); }

EntryType TypeFromMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::Regular;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Link;
  if (S_ISFIFO(mode)) return EntryType::Fifo;
  return EntryType::Other;
}

EntryType TypeFromDirent(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryType::Regular;
    case DT_DIR: return EntryType::Directory;
    case DT_LNK: return EntryType::Link;
    case DT_FIFO: return EntryType::Fifo;
    case DT_UNKNOWN: return EntryType::Unknown;
    default: return EntryType::Other;
  }
}

// Every open of a folder waits for a handle rather than call the folder unreadable.
int OpenAt(int at, const char* name, int flags) {
  return RetryWhileOutOfHandles([&] { return ::openat(at, name, flags); });
}

}  // namespace

void Folder::Close() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
  native_ = -1;
}

Folder OpenFolder(const std::string& path) {
  return Folder(OpenAt(AT_FDCWD, path.empty() ? "." : path.c_str(), FolderFlags));
}

Folder OpenSubfolder(const Folder& parent, const std::string& name) {
  return Folder(OpenAt(Fd(parent), name.c_str(), FolderFlags | O_NOFOLLOW));
}

Folder OpenParent(const Folder& child, const FolderIdentity& expected) {
  Folder parent(OpenAt(Fd(child), "..", FolderFlags | O_NOFOLLOW));
  FolderIdentity found;
  if (!parent.IsOpen() || !IdentityOf(parent, found) || !(found == expected)) return Folder();
  return parent;
}

bool IdentityOf(const Folder& folder, FolderIdentity& identity) {
  struct stat st {};
  if (::fstat(Fd(folder), &st) != 0) return false;
  identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool TypeOf(const Folder& folder, const std::string& name, EntryType& type) {
  struct stat st {};
  if (::fstatat(Fd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  type = TypeFromMode(st.st_mode);
  return true;
}

bool TypeOfPath(const std::string& path, EntryType& type) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  type = TypeFromMode(st.st_mode);
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WhyNotAFile(const std::string& path) {
  struct stat st {};
  if (::stat(path == "-" ? "/dev/stdin" : path.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISBLK(st.st_mode)) return {};
  if (S_ISCHR(st.st_mode)) return "it is a character device, not a file";
  if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
  return "it is not a file";
}

bool LinkLeadsToFolder(const Folder& folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(Fd(folder), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool ListFolder(const Folder& folder, const std::string& mask, std::vector<ListedEntry>& entries) {
  // A listing of its own, which closes when done; the walk keeps the handle it
  // holds. Reaching "." through the folder needs search permission: a folder
  // whose entries could be named but not opened is reported as a folder, not as
  // a list of unreadable files.
  const int listFd = OpenAt(Fd(folder), ".", FolderFlags);
  if (listFd < 0) return false;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return false;
  }
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      whole = errno == 0;
      break;
    }
    const char* n = e->d_name;
    if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0)) continue;
    if (!MatchesWildcard(n, mask)) continue;
    entries.push_back({n, TypeFromDirent(e->d_type)});
  }
  ::closedir(dir);
  return whole;
}

std::string CurrentFolderPath() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace platform
