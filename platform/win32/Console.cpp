#include "platform/Console.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>

#include "Wide.h"

namespace platform {
namespace {
std::atomic<void (*)(int)> stopHandler{nullptr};
std::atomic<bool> stopAsked{false};
HANDLE mainThread = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // closing: the system's way
  // A second press is for a program that does not stop: the system ends it.
  if (stopAsked.exchange(true)) return FALSE;
  if (auto* stop = stopHandler.load()) stop(130);  // what a POSIX shell shows after Ctrl-C
  // A read of a list from a pipe would otherwise wait on for its writer; the
  // scan's own reads look for the stop before they take a failure as one.
  if (mainThread != nullptr) CancelSynchronousIo(mainThread);
  return TRUE;
}

HANDLE HandleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  // The wide command line holds every name, whatever the code page.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  if (IsConsole(HandleOf(stdout)) || IsConsole(HandleOf(stderr))) SetConsoleOutputCP(CP_UTF8);
}

namespace {

// The console `stream` writes to, or none. Asked once per standard stream: a
// console stays one, and the question costs a call into the system (a slow one
// under Wine).
HANDLE ConsoleOf(std::FILE* stream) {
  static std::atomic<HANDLE> consoles[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                                            INVALID_HANDLE_VALUE};
  const int fd = _fileno(stream);
  if (fd < 0 || fd >= 3) return nullptr;
  HANDLE console = consoles[fd].load();
  if (console == INVALID_HANDLE_VALUE) {
    const HANDLE handle = HandleOf(stream);
    console = IsConsole(handle) ? handle : nullptr;
    consoles[fd].store(console);
  }
  return console;
}

}  // namespace

void WriteText(std::FILE* stream, std::string_view text) {
  const HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::fflush(stream);  // whatever went through the C runtime comes first
  win32::WriteConsoleText(console, text);
}

const char* LineEnd() { return "\r\n"; }

bool IsTerminal(std::FILE* stream) { return IsConsole(HandleOf(stream)); }

size_t TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(HandleOf(stream), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 10) return static_cast<size_t>(columns);
  }
  return 80;
}

// Blanks rather than an erase sequence: consoles before Windows 10, and Wine's,
// show the sequence as text.
std::string ClearStatusLine(size_t shown) { return "\r" + std::string(shown, ' ') + "\r"; }

// Windows has no wait for room in a pipe: a write to a pipe nobody reads waits.
bool WritesMayWait(std::FILE*) { return false; }

bool WaitUntilWritable(std::FILE*, int) { return true; }

long WriteSome(std::FILE* stream, const void* data, size_t size, int& error) {
  if (_fileno(stream) < 0) {  // a stream with no descriptor
    if (std::fwrite(data, 1, size, stream) == size && std::fflush(stream) == 0) return static_cast<long>(size);
    error = EIO;
    return -1;
  }
  // A console shows UTF-16 written in one call; byte writes garble every name
  // outside ASCII.
  if (const HANDLE console = ConsoleOf(stream)) {
    win32::WriteConsoleText(console, std::string_view(static_cast<const char*>(data), size));
    return static_cast<long>(size);
  }
  const int n = _write(_fileno(stream), data, static_cast<unsigned>(size < (1u << 30) ? size : (1u << 30)));
  if (n < 0) error = errno;
  return n;
}

void OnStopRequest(void (*stop)(int exitStatus)) {
  stopHandler.store(stop);
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int OpenList(const std::string& name, int& error) {
  if (name == "-") return _fileno(stdin);
  const std::wstring path = win32::LongPath(name);
  const int fd = path.empty() ? -1 : _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) error = path.empty() ? EACCES : errno;
  return fd;
}

bool LookAtList(int fd, bool& regular, int& error) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) {
    error = errno;
    return false;
  }
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) {
    error = EISDIR;
    return false;
  }
  regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  return true;
}

long ReadList(int fd, void* buffer, size_t count, int& error) {
  const int n = _read(fd, buffer, static_cast<unsigned>(count < (1u << 30) ? count : (1u << 30)));
  if (n < 0) error = errno;
  return n;
}

void CloseList(int fd) {
  if (fd != _fileno(stdin)) _close(fd);
}

std::string WhyNothingAt(const std::string& path) {
  const std::wstring longPath = win32::LongPath(path);
  if (longPath.empty()) return {};  // a device name: something is there
  if (GetFileAttributesW(longPath.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:  // | < > " or a control character
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return win32::ErrorText(error);
    default:
      return {};
  }
}

std::string NoSuchFileText() { return win32::ErrorText(ERROR_FILE_NOT_FOUND); }

}  // namespace platform
