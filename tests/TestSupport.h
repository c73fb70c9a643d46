#pragma once
// Helpers shared by the tests: scratch folders, files, and a recording sink.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/BlockMatcher.h"
#include "engine/FileScanner.h"
#include "platform/FileLayer.h"

namespace testing_support {

#ifndef _WIN32
// Removes a tree of any depth: every call names one entry relative to an open
// folder, so no path grows past the system's limit.
inline void RemoveTree(int parentFd, const char* name) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    ::fchmod(fd, 0700);  // a test may have locked it
    if (DIR* dir = ::fdopendir(fd)) {
      std::vector<std::string> names;
      while (const dirent* e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      for (const std::string& n : names)
        if (::unlinkat(::dirfd(dir), n.c_str(), 0) != 0) RemoveTree(::dirfd(dir), n.c_str());
      ::closedir(dir);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

#endif

// A fresh folder under the system's temp dir, removed with everything in it.
class ScratchDir {
 public:
#ifndef _WIN32
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "veltrane-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
  }
  ~ScratchDir() { RemoveTree(AT_FDCWD, path_.c_str()); }
#else
  // Windows has no mkdtemp: a random name, taken only when the folder is new.
  ScratchDir() {
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = std::filesystem::temp_directory_path() / ("veltrane-test-" + std::to_string(seed()));
      std::error_code error;
      if (std::filesystem::create_directory(path_, error)) return;
    }
    std::abort();
  }
  ~ScratchDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
#endif
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Puts SignatureTable entry `entry` at `at`.
inline void Plant(std::vector<uint8_t>& bytes, size_t at, int entry) {
  for (int j = 0; j < SyncLength; ++j) bytes[at + j] = SignatureTable[entry][j];
}

// Zero bytes hold no signature: entry bytes 1 to 10 are never all zero together.
// A whole file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The process's resident memory now, in KiB; -1 where it cannot be had.
#ifdef _WIN32
// The working set, from tests/windows/ResidentMemory.cpp: the system's header
// stays out of the tests that include this one.
long ResidentKiB();
#else
inline long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return -1;
}
#endif

inline std::vector<uint8_t> CleanBytes(size_t n) { return std::vector<uint8_t>(n, 0); }

struct Hit {
  std::string file;
  int64_t position;
  int32_t mode;
  bool operator==(const Hit&) const = default;
};

class RecordingSink : public SigFoundInFileEvent {
 public:
  explicit RecordingSink(int stopAfter = -1) : stopAfter_(stopAfter) {}
  int32_t SigFound(const std::string& fileName, int64_t position, int32_t mode) override {
    hits.push_back({fileName, position, mode});
    return (stopAfter_ >= 0 && static_cast<int>(hits.size()) >= stopAfter_) ? 0 : 1;
  }
  std::vector<Hit> hits;

 private:
  int stopAfter_;
};

class RecordingProgress : public FileProgressEvent {
 public:
  void FileProgress(int32_t percent) override { calls.push_back(percent); }
  std::vector<int32_t> calls;
};

// Fails every read that touches `badOffset`, otherwise passes to the real
// files. Any thread may call it.
class FaultyFiles : public platform::FileLayer {
 public:
  explicit FaultyFiles(int64_t badOffset) : bad_(badOffset) {}
  platform::FileHandle Open(const platform::FileRef& f, int64_t& size) override { return real_.Open(f, size); }
  int64_t ReadAt(platform::FileHandle h, void* b, int64_t n, int64_t at) override {
    if (at <= bad_ && bad_ < at + n) return -1;
    return real_.ReadAt(h, b, n, at);
  }
  void Close(platform::FileHandle h) override { real_.Close(h); }

 private:
  platform::FileLayer& real_ = platform::Files();
  int64_t bad_;
};

// Puts a file layer in place of the real one for its lifetime.
class FilesInPlace {
 public:
  explicit FilesInPlace(platform::FileLayer& layer) { platform::SetFilesForTesting(&layer); }
  ~FilesInPlace() { platform::SetFilesForTesting(nullptr); }
  FilesInPlace(const FilesInPlace&) = delete;
  FilesInPlace& operator=(const FilesInPlace&) = delete;
};

// Runs a test from inside a folder, or just keeps where it is, and goes back
// afterwards: a scan moves the process's current directory.
class CwdScope {
 public:
  CwdScope() : old_(std::filesystem::current_path()) {}
  explicit CwdScope(const std::filesystem::path& dir) : CwdScope() {
    std::filesystem::current_path(dir);
  }
  ~CwdScope() { std::filesystem::current_path(old_); }
  CwdScope(const CwdScope&) = delete;
  CwdScope& operator=(const CwdScope&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace testing_support
