#pragma once
// Runs veltrane-scan in a child process and collects what it prints.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct ChildRun {
  int status = -1;  // exit code, 128 + signal, or -1 when it had to be killed
  std::string out, err;
};

enum class ChildStderr { Pipe, Terminal };

// A child started and not yet waited for; its output is read by the caller.
struct StartedChild {
  pid_t pid = -1;
  int out = -1, err = -1;  // the read ends of its standard output and error
};

// Starts veltrane-scan with args in dir, calling `prepare` in the child first (to
// drop privileges or lower limits; it returns false to give up). Exit status 97
// means the child could not enter dir.
inline StartedChild StartScannerChild(const std::string& scanner, const std::vector<std::string>& args,
                                      const std::string& dir, const std::function<bool()>& prepare = {},
                                      ChildStderr errKind = ChildStderr::Pipe) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
  if (errKind == ChildStderr::Pipe) {
    if (::pipe2(err, O_CLOEXEC) != 0) std::abort();
  } else if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0 ||
             ::fcntl(err[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(err[1], F_SETFD, FD_CLOEXEC) != 0) {
    std::abort();
  }
  std::vector<char*> argv{const_cast<char*>(scanner.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after a fork from here on.
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (prepare && !prepare()) ::_exit(96);
    if (::chdir(dir.c_str()) != 0) ::_exit(97);  // after `prepare`: can the child reach it?
    ::execv(scanner.c_str(), argv.data());
    ::_exit(98);
  }
  ::close(out[1]);
  ::close(err[1]);
  return {pid, out[0], err[0]};
}

// Waits until process `pid` holds `path` open, so that a test acts when the
// child has got there rather than after a guess of time. False after `limit`.
inline bool WaitUntilHolding(pid_t pid, const std::filesystem::path& path,
                             std::chrono::seconds limit = std::chrono::seconds(30)) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
      std::error_code ignored;
      if (std::filesystem::read_symlink(fd.path(), ignored) == path) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Reads the child's output to its end and waits for it. A child still running
// after `limit` is killed and reported with status -1.
inline ChildRun CollectScannerChild(const StartedChild& child,
                                    std::chrono::seconds limit = std::chrono::seconds(60)) {
  ChildRun run;
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  for (int open = 2; open > 0;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) == 0) {
      ::kill(child.pid, SIGKILL);
      killed = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  run.status = killed ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Runs veltrane-scan with args in dir: StartScannerChild, then `whileRunning`
// with the child's pid before its output is read, then CollectScannerChild.
inline ChildRun RunScannerChild(const std::string& scanner, const std::vector<std::string>& args,
                                const std::string& dir, const std::function<bool()>& prepare = {},
                                std::chrono::seconds limit = std::chrono::seconds(60),
                                ChildStderr errKind = ChildStderr::Pipe,
                                const std::function<void(pid_t)>& whileRunning = {}) {
  const StartedChild child = StartScannerChild(scanner, args, dir, prepare, errKind);
  if (whileRunning) whileRunning(child.pid);
  return CollectScannerChild(child, limit);
}

}  // namespace testing_support
