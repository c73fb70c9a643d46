#include "platform/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes the contents into `fd` and closes it; errno is kept from the failure.
bool Fill(int fd, const std::function<bool(const WriteBytes&)>& produce) {
  int error = 0;
  const WriteBytes write = [&](std::string_view bytes) {
    if (error != 0) return false;
    if (WriteAll(fd, bytes)) return true;
    error = errno != 0 ? errno : EIO;
    return false;
  };
  const bool produced = produce(write);
  if (error == 0 && !produced) error = EIO;
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  errno = error;
  return error == 0;
}

std::string TempName(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  return path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::function<bool(const WriteBytes&)>& produce,
                 std::string& reason) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  const std::string temp = TempName(path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // The log keeps the permissions it had; a new one gets the umask's.
    if (exists) (void)::fchmod(fd, existing.st_mode & 07777);
    if (Fill(fd, produce) && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  const int tempError = errno;
  // Only a folder closed to new files is a reason to write in place; any other
  // failure would fail there too, or cost the old file for nothing.
  if (!exists || (tempError != EACCES && tempError != EPERM)) {
    reason = std::strerror(tempError);
    return false;
  }
  const int direct = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (direct < 0 || !Fill(direct, produce)) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace platform
