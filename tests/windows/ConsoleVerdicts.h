#pragma once
// What a check run on a console found, one line per check, in a file of its own:
// a console's output under Wine comes back wrapped in control sequences.
// Each check program takes SCANNER.exe FOLDER VERDICTS-FILE.
#include <windows.h>

#include <cstdio>
#include <string>

namespace console_check {

inline std::wstring Widen(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

inline std::FILE*& Verdicts() {
  static std::FILE* file = nullptr;
  return file;
}

inline bool Check(const char* what, bool ok, const std::string& detail) {
  std::fprintf(Verdicts(), "%s: %s%s%s\n", ok ? "ok" : "FAILED", what, ok ? "" : "\n", ok ? "" : detail.c_str());
  return ok;
}

// The scanner and the folder from the arguments; false when they are not three,
// or the verdicts file cannot be made.
inline bool Start(int argc, char** argv, std::wstring& scanner, std::wstring& folder) {
  if (argc != 4) return false;
  Verdicts() = _wfopen(Widen(argv[3]).c_str(), L"w");
  if (Verdicts() == nullptr) return false;
  scanner = Widen(argv[1]);
  folder = Widen(argv[2]);
  return true;
}

}  // namespace console_check
