/*
 * Bridges the program's byte strings and the UTF-16 that Windows calls take. Widen decodes UTF-8
 * and keeps three-byte surrogate forms as surrogates. Narrow re-encodes through AppendWtf8 and
 * leaves lone surrogates unpaired, so a WTF-8 name can pass both ways. LongPath builds on Widen
 * and FullPathW, while WriteConsoleText and ErrorText use Widen and Narrow for console text and
 * system messages.
 */
#include "Wide.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/Utf8.h"

namespace platform::win32 {

std::wstring Widen(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  size_t i = 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto cont = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  while (i < s.size()) {
    const unsigned char c = byte(i);
    // Each step starts as one invalid byte, and a branch below replaces both values only when its
    // whole sequence is present. So a stray continuation byte, a sequence cut short, or a lead
    // byte of 0xC0, 0xC1 or 0xF5 and above gives U+FFFD, and the scan resumes at the next byte.
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0 && cont(i + 1)) {
      cp = (char32_t{c} & 0x1F) << 6 | (byte(i + 1) & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && cont(i + 1) && cont(i + 2)) {
      cp = (char32_t{c} & 0x0F) << 12 | (char32_t{byte(i + 1)} & 0x3F) << 6 | (byte(i + 2) & 0x3F);
      len = 3;
      if (cp < 0x800) cp = 0xFFFD;  // overlong
    } else if (c >= 0xF0 && c < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = (char32_t{c} & 0x07) << 18 | (char32_t{byte(i + 1)} & 0x3F) << 12 |
           (char32_t{byte(i + 2)} & 0x3F) << 6 | (byte(i + 3) & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    // A byte that starts no character cannot be part of any name on this system;
    // U+FFFD makes the name one that is not found, never another name.
    if (cp >= 0x10000) {
      // Example: F0 9F 98 80 decodes to 0x1F600; less 0x10000 that is 0xF600, written as 0xD83D
      // and then 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Narrow(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t cp = static_cast<char16_t>(w[i]);
    // Only a high surrogate directly followed by a low one is combined; any other surrogate goes
    // to AppendWtf8 unpaired.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size()) {
      const char32_t low = static_cast<char16_t>(w[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendWtf8(cp, out);
  }
  return out;
}

std::wstring FullPathW(const std::wstring& wide) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    // The call returns the length without the terminator when the buffer was big enough, and
    // otherwise the size it needs including the terminator, so the loop grows the buffer and
    // retries; 0 means failure.
    const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

std::wstring LongPath(std::string_view path) {
  const std::wstring wide = Widen(path.empty() ? std::string_view(".") : path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;  // taken as it is, as the system does
  const std::wstring full = FullPathW(wide);
  if (full.empty()) return {};
  if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) return {};
  // Example: \\server\share\f becomes \\?\UNC\server\share\f.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool WriteConsoleText(void* console, std::string_view text) {
  const std::wstring wide = Widen(text);
  // Older consoles take at most 64 KiB a call; a pair of surrogates stays whole.
  constexpr size_t kMost = 8192;
  for (size_t at = 0; at < wide.size();) {
    size_t count = std::min(kMost, wide.size() - at);
    // kMost counts UTF-16 units, so one call carries at most 16 KiB. The trim happens only when
    // more text follows, so a high surrogate at the very end is still written.
    if (count < wide.size() - at && wide[at + count - 1] >= 0xD800 && wide[at + count - 1] < 0xDC00) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(count), &written, nullptr) ||
        written == 0)
      return false;
    // Advances by what the console accepted, so a partial write continues from there; zero written
    // returns false instead of looping.
    at += written;
  }
  return true;
}

std::string ErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? Narrow(std::wstring_view(text, n)) : "Error " + std::to_string(code);
  LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  // Example: "Access is denied.\r\n" becomes "Access is denied"; only one trailing period is
  // removed.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

}  // namespace platform::win32
