#pragma once
// The paths of --files-from and --files0-from, read one at a time, so that a
// list of millions of names is scanned as it streams in and never held whole.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ListText.h"

class PathList {
 public:
  PathList() = default;
  ~PathList();
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  // Opens the list `name` ("-": standard input), whose paths each end in
  // `separator` (the last one may go without). False, with errno set, when it
  // cannot be opened or is a folder.
  bool Open(const std::string& name, char separator);
  bool IsOpen() const { return fd_ >= 0; }
  // Called before a read that may have to wait for whoever writes the list, so
  // that the results so far reach their reader meanwhile.
  void BeforeWaiting(std::function<void()> call) { beforeWaiting_ = std::move(call); }
  // The next path. Lines that hold nothing are passed over, since editors leave
  // one at the end; an empty NUL-ended entry is given back, for it can only come
  // from a program that meant a name. False at the end of the list, when it
  // cannot be read on (Error() is then set) or when `stop` is set by a signal.
  bool Next(std::string& path, const std::atomic<bool>* stop = nullptr);
  // The errno of the read that failed, or 0.
  int Error() const { return error_; }

 private:
  std::string& Finished(std::string& path) const;
  long Fill(int& error);

  int fd_ = -1;
  bool mayWait_ = false;  // a pipe or a terminal rather than a file
  char separator_ = '\n';
  std::vector<char> raw_;
  ListText text_;
  std::string buffer_;  // the list's bytes as names, past any mark or UTF-16
  size_t begin_ = 0, end_ = 0;
  bool atEnd_ = false;
  bool rawEnded_ = false;  // the last read of the list gave nothing
  int error_ = 0;
  std::function<void()> beforeWaiting_;
};
