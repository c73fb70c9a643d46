#include "PathList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

PathList::~PathList() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool PathList::Open(const std::string& name, char separator) {
  const int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    if (fd != STDIN_FILENO) ::close(fd);
    errno = error;
    return false;
  }
  fd_ = fd;
  owned_ = fd != STDIN_FILENO;
  mayWait_ = !S_ISREG(st.st_mode);
  separator_ = separator;
  buffer_.resize(size_t{1} << 16);
  return true;
}

bool PathList::Next(std::string& path, const std::atomic<bool>* stop) {
  path.clear();
  if (fd_ < 0 || error_ != 0) return false;
  for (;;) {
    const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
    const auto to = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto separator = std::find(from, to, separator_);
    path.append(from, separator);
    if (separator != to) {
      begin_ = static_cast<size_t>(separator - buffer_.begin()) + 1;
      return true;
    }
    begin_ = end_ = 0;
    // A last path without its separator still counts; an empty one is no path.
    if (atEnd_) return !path.empty();
    if (stop != nullptr && stop->load()) return false;
    if (mayWait_ && beforeWaiting_) beforeWaiting_();
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      end_ = static_cast<size_t>(n);
    } else if (n == 0) {
      atEnd_ = true;
    } else if (errno == EINTR) {
      if (stop != nullptr && stop->load()) return false;
    } else {
      error_ = errno;
      return false;
    }
  }
}
