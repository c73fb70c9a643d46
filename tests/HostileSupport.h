#pragma once
// Helpers for the hostile-tree tests: a view and a file layer that let a test act
// in the middle of a scan, a gate that holds a scan at a chosen point, and a way
// to run the command-line scanner in a child with its own privileges and limits.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingView.h"
#include "ChildProcess.h"
#include "TestSupport.h"
#include "platform/FileLayer.h"

namespace testing_support {

// The number of handles the process has open: a scan must give back every one,
// however its files and folders failed.
inline int OpenHandles() {
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// `count` empty files in `folder`, named in the order a walk lists them; returns
// their full paths, or fewer when the folder is full.
inline std::vector<std::string> EmptyFiles(const std::string& folder, int count) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<size_t>(count));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < count && fd >= 0; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%06d.bin", i);
    const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) break;
    ::close(file);
    paths.push_back(folder + "/" + name);
  }
  if (fd >= 0) ::close(fd);
  return paths;
}

// A small clean file.
inline void Touch(const std::string& path) { WriteFile(path, CleanBytes(100)); }

// A recording view that lets a test act when a file is shown or progress moves.
// The hooks run on the scan's thread, before the scan goes on.
class HookView : public RecordingView {
 public:
  std::function<void(const std::string& path)> onFile;
  std::function<void(int32_t percent)> onProgress;

  void ShowFileName(const std::string& path) override {
    RecordingView::ShowFileName(path);
    if (onFile && !path.empty()) onFile(path);
  }
  void SetProgress(int32_t percent) override {
    RecordingView::SetProgress(percent);
    if (onProgress) onProgress(percent);
  }

  // The percentages handed over, in order.
  std::vector<int32_t> Progress() const {
    std::vector<int32_t> out;
    for (const std::string& e : Events())
      if (e.rfind("progress:", 0) == 0) out.push_back(std::stoi(e.substr(9)));
    return out;
  }
};

// The real file layer with hooks, installed for the lifetime of the object.
class HookedFiles : public platform::FileLayer {
 public:
  // Runs before the open.
  std::function<void(const std::string& path)> beforeOpen;
  // Runs before each read; false fails the read.
  std::function<bool(const std::string& path, int64_t offset, int64_t count)> beforeRead;

  HookedFiles() : real_(platform::Files()) { platform::SetFilesForTesting(this); }
  ~HookedFiles() override { platform::SetFilesForTesting(nullptr); }
  HookedFiles(const HookedFiles&) = delete;
  HookedFiles& operator=(const HookedFiles&) = delete;

  platform::FileHandle Open(const platform::FileRef& file, int64_t& size) override {
    if (beforeOpen) beforeOpen(file.path);
    const platform::FileHandle handle = real_.Open(file, size);
    std::lock_guard lock(mutex_);
    if (handle >= 0) paths_[handle] = file.path;
    return handle;
  }
  int64_t ReadAt(platform::FileHandle handle, void* buffer, int64_t count, int64_t offset) override {
    if (beforeRead && !beforeRead(PathOf(handle), offset, count)) return -1;
    return real_.ReadAt(handle, buffer, count, offset);
  }
  void Close(platform::FileHandle handle) override {
    {
      std::lock_guard lock(mutex_);
      paths_.erase(handle);
    }
    real_.Close(handle);
  }

 private:
  std::string PathOf(platform::FileHandle handle) {
    std::lock_guard lock(mutex_);
    return paths_[handle];
  }
  platform::FileLayer& real_;
  std::mutex mutex_;
  std::map<platform::FileHandle, std::string> paths_;
};

// Holds a scan at one point until the test has done what it wants there. Every
// wait is bounded, so a broken scan fails the test instead of hanging it.
class Gate {
 public:
  // On the scan's thread: says it is here, then waits for the test.
  void Arrive() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
  }
  bool WaitReached(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return reached_; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
};

// Becomes nobody, unless already an ordinary user. For a child only.
inline bool BecomeNobody() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// A copy of a program in a scratch folder that every user may enter: the build
// tree may sit in a folder closed to other users (a clone under /root, or in a
// mktemp -d folder), and a child that has become nobody must still run it. The
// copy needs only the system's shared libraries, which every user may read.
class WorldRunnableCopy {
 public:
  explicit WorldRunnableCopy(const std::string& program)
      : path_(dir_ / std::filesystem::path(program).filename().string()) {
    ::chmod(dir_.path().c_str(), 0755);
    std::filesystem::copy_file(program, path_);
    ::chmod(path_.c_str(), 0755);
  }
  const std::string& path() const { return path_; }

 private:
  ScratchDir dir_;
  std::string path_;
};

// Runs `scan` in a child that has become nobody and hands back the lines it
// returns; fails the test if the child cannot do so within the time limit. The
// caller must have no other threads running.
inline std::vector<std::string> LinesAsNobody(const std::function<std::vector<std::string>()>& scan,
                                              std::chrono::seconds limit = std::chrono::seconds(60)) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (!BecomeNobody()) ::_exit(96);
    std::string out;
    for (const std::string& line : scan()) out += std::to_string(line.size()) + ":" + line;
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(pipeFds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(95);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);  // no exit handlers: they belong to the test process
  }
  ::close(pipeFds[1]);
  std::string data;
  pollfd fd{pipeFds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "the scan as nobody did not end in time";
      break;
    }
    char buffer[65536];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  std::vector<std::string> lines;
  for (size_t at = 0; at < data.size();) {
    const size_t colon = data.find(':', at);
    if (colon == std::string::npos) break;
    const size_t length = std::stoul(data.substr(at, colon - at));
    lines.push_back(data.substr(colon + 1, length));
    at = colon + 1 + length;
  }
  return lines;
}

// Lines as the command-line scanner prints them.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

}  // namespace testing_support
