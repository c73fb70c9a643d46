/*
 * Writes a file's new contents from a produce callback into a uniquely named temporary file beside
 * it, then moves that over the target, so the target holds either its old bytes or all of the new
 * ones. Fill streams the callback's bytes to a handle, flushes and closes it, and keeps the first
 * system error code. Writing in place happens only when the target exists and the folder refuses
 * the temporary file with access denied.
 */
#include "platform/ReplaceFile.h"

#include <windows.h>
// The system's header names its own ReplaceFile as a macro for ReplaceFileA,
// which would rename ours here and nowhere else.
#undef ReplaceFile

#include <atomic>
#include <string>

#include "Wide.h"

namespace platform {
using win32::ErrorText;
using win32::LongPath;
namespace {

bool Fill(HANDLE file, const std::function<bool(const WriteBytes&)>& produce, DWORD& error) {
  error = 0;
  const WriteBytes write = [&](std::string_view bytes) {
    while (error == 0 && !bytes.empty()) {
      // WriteFile takes a 32-bit count, so a 3 GiB buffer goes in three parts; a short write
      // resumes where it stopped.
      const DWORD part = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(file, bytes.data(), part, &written, nullptr) || written == 0) {
        error = GetLastError();
        if (error == 0) error = ERROR_WRITE_FAULT;
        break;
      }
      bytes.remove_prefix(written);
    }
    return error == 0;
  };
  // A callback that returns false with no write error still fails the whole replace.
  if (!produce(write) && error == 0) error = ERROR_WRITE_FAULT;
  if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
  CloseHandle(file);
  return error == 0;
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::function<bool(const WriteBytes&)>& produce,
                 std::string& reason) {
  static std::atomic<unsigned> serial{0};
  const std::wstring target = LongPath(path);
  const std::wstring temp =
      LongPath(path + ".part-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++));
  const bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  DWORD error = 0;
  // CREATE_NEW fails on a name that already exists, so a leftover temporary file is never written
  // into.
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    if (Fill(file, produce, error) &&
        MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    if (error == 0) error = GetLastError();
    DeleteFileW(temp.c_str());
    reason = ErrorText(error);
    return false;
  }
  error = GetLastError();
  // Only a folder closed to new files is a reason to write in place.
  if (!exists || error != ERROR_ACCESS_DENIED) {
    reason = ErrorText(error);
    return false;
  }
  // TRUNCATE_EXISTING empties the old contents before the new ones arrive.
  file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) error = GetLastError();
  if (file == INVALID_HANDLE_VALUE || !Fill(file, produce, error)) {
    reason = ErrorText(error);
    return false;
  }
  return true;
}

}  // namespace platform
