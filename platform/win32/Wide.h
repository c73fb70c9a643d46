#pragma once
// Windows names are UTF-16, and may hold lone surrogates that no UTF-8 can;
// the program above this layer speaks bytes. WTF-8 carries every such name
// through unchanged, so every name stays reachable.
#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Widen(std::string_view bytes);
std::string Narrow(std::wstring_view wide);

// The form that every file call of this layer takes: the full path with the
// "\\?\" prefix, which lifts the 260-character limit and the special meaning of
// device names such as NUL or COM1 in a folder. Empty when `path` names a device
// ("\\.\..." or a bare device name), which the scanner must never open.
std::wstring LongPath(std::string_view path);
// The full path the system makes of `path` from the current folder of its drive.
std::wstring FullPathW(const std::wstring& path);

// Writes UTF-8 (or WTF-8) `text` to the console `console` as UTF-16, in as few
// calls as the console takes. False when the console refused it.
bool WriteConsoleText(void* console, std::string_view text);

// The system's own text for a Win32 error code, without its closing period and
// line end, so that it reads like the POSIX messages it stands beside.
std::string ErrorText(unsigned long code);

}  // namespace platform::win32
