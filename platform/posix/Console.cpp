#include "platform/Console.h"

#include <fcntl.h>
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
