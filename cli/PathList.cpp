#include "PathList.h"

#include <algorithm>
#include <cerrno>

#include "platform/Console.h"

PathList::~PathList() {
  if (fd_ >= 0) platform::CloseList(fd_);
}

bool PathList::Open(const std::string& name, char separator) {
  int error = 0;
  const int fd = platform::OpenList(name, error);
  bool regular = false;
  if (fd < 0 || !platform::LookAtList(fd, regular, error)) {
    if (fd >= 0) platform::CloseList(fd);
    errno = error;
    return false;
  }
  fd_ = fd;
  mayWait_ = !regular;
  separator_ = separator;
  raw_.resize(size_t{1} << 16);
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
      if (Finished(path).empty() && separator_ == '\n') continue;
      return true;
    }
    begin_ = end_ = 0;
    // A last path without its separator still counts; an empty one is no path.
    if (atEnd_) return !Finished(path).empty();
    if (stop != nullptr && stop->load()) return false;
    if (mayWait_ && beforeWaiting_) beforeWaiting_();
    int error = 0;
    const long n = Fill(error);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
    } else if (n == 0) {
      atEnd_ = true;
    } else if (stop != nullptr && stop->load()) {
      return false;  // the read was cut short for the stop: not a fault of the list
    } else if (error != EINTR) {
      error_ = error;
      return false;
    }
  }
}

// Reads on until the list gives at least one byte of names: a mark alone gives
// none. The bytes land in buffer_; 0 at the end of the list, -1 on failure.
long PathList::Fill(int& error) {
  buffer_.clear();
  // A terminal gives its end once: a second read would wait for another Ctrl-D.
  if (rawEnded_) return 0;
  for (;;) {
    const long n = platform::ReadList(fd_, raw_.data(), raw_.size(), error);
    if (n < 0) return n;
    if (n == 0) {
      rawEnded_ = true;
      text_.Finish(buffer_);
    } else {
      text_.Decode(std::string_view(raw_.data(), static_cast<size_t>(n)), buffer_);
    }
    if (!buffer_.empty() || rawEnded_) return static_cast<long>(buffer_.size());
  }
}

// A list written on Windows ends its lines in CR LF; there the CR is part of the
// line end, not of the name (no Windows name can hold one).
std::string& PathList::Finished(std::string& path) const {
  if (separator_ == '\n' && platform::LineEnd()[0] == '\r' && !path.empty() && path.back() == '\r')
    path.pop_back();
  return path;
}
