#include "platform/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {
namespace {
std::atomic<void (*)(int)> stopHandler{nullptr};

extern "C" void OnSignal(int signal) {
  if (auto* stop = stopHandler.load()) stop(128 + signal);
}
}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void PrepareStandardStreams() {}

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

const char* LineEnd() { return "\n"; }

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

size_t TerminalColumns(std::FILE* stream) {
  winsize ws{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

std::string ClearStatusLine(size_t) { return "\r\033[K"; }

bool WritesMayWait(std::FILE* stream) {
  // A stream with no descriptor (in memory) takes every write at once.
  const int fd = ::fileno(stream);
  struct stat st {};
  return fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode));
}

bool WaitUntilWritable(std::FILE* stream, int timeoutMs) {
  // A pipe is writable when one of its pages is free, which takes a write of up
  // to a page without waiting. An error or a closed reader counts as writable:
  // the write then says what went wrong.
  pollfd p{::fileno(stream), POLLOUT, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  return r > 0 || (r < 0 && errno != EINTR);
}

long WriteSome(std::FILE* stream, const void* data, size_t size, int& error) {
  if (::fileno(stream) < 0) {
    if (std::fwrite(data, 1, size, stream) == size && std::fflush(stream) == 0) return static_cast<long>(size);
    error = EIO;
    return -1;
  }
  const ssize_t n = ::write(::fileno(stream), data, size);
  if (n >= 0) return static_cast<long>(n);
  if (errno == EINTR) return 0;  // the caller looks for a stop before it tries again
  error = errno;
  return -1;
}

void OnStopRequest(void (*stop)(int exitStatus)) {
  stopHandler.store(stop);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int OpenList(const std::string& name, int& error) {
  const int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = errno;
  return fd;
}

bool LookAtList(int fd, bool& regular, int& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    return false;
  }
  regular = S_ISREG(st.st_mode);
  return true;
}

long ReadList(int fd, void* buffer, size_t count, int& error) {
  const ssize_t n = ::read(fd, buffer, count);
  // EINTR too comes back to the caller, which looks for a stop before reading on.
  if (n < 0) error = errno;
  return static_cast<long>(n);
}

void CloseList(int fd) {
  if (fd != STDIN_FILENO) ::close(fd);
}

std::string WhyNothingAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return {};
  const int error = errno;
  if (error == ENOENT) return std::strerror(error);
  // A whole path past PATH_MAX can still name something the walk reaches through
  // held folders; a single name past NAME_MAX names nothing anywhere.
  if (error == ENAMETOOLONG && path.size() - (path.rfind('/') + 1) > NAME_MAX)
    return std::strerror(error);
  return {};
}

std::string NoSuchFileText() { return std::strerror(ENOENT); }

}  // namespace platform
