// The least a Windows program does to read every file of a tree: list each
// folder, open each file and read it to its end, with nothing checked. bench/run
// sets veltrane-scan.exe against it under Wine, to see what the scanner's
// per-file care costs.
// Usage: plain_walker FOLDER; prints the bytes read.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

unsigned long long Walk(const std::wstring& folder, std::vector<char>& buffer) {
  unsigned long long total = 0;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      total += Walk(path, buffer);
      continue;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    DWORD got = 0;
    while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0)
      total += got;
    CloseHandle(file);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return total;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::vector<char> buffer(1 << 16);
  std::printf("%llu\n", Walk(argv[1], buffer));
  return 0;
}
