// The resources the Windows programs carry. This test program embeds them as the
// programs do, so that what the manifest asks of Windows can be seen at run time.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The folder of this test program, with its last backslash.
std::wstring OwnFolder() {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::wstring own(path.data(), n);
  return own.substr(0, own.find_last_of(L"\\/") + 1);
}

// A program beside this one or below it, with the backslashes LoadLibraryEx wants.
std::wstring ProgramPath(const wchar_t* relative) {
  std::wstring path = OwnFolder() + relative;
  for (wchar_t& ch : path)
    if (ch == L'/') ch = L'\\';
  return path;
}

// One program's resources, loaded as data: never run, whatever it is.
class Resources {
 public:
  explicit Resources(const std::wstring& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Resources() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;
  bool Loaded() const { return module_ != nullptr; }

  // The bytes of resource `id` of `type`; empty when there is none.
  std::string Bytes(LPCSTR type, WORD id) const {
    HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(id), type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

#pragma pack(push, 2)
// An entry of RT_GROUP_ICON, as the resource compiler writes it.
struct GroupIconEntry {
  BYTE width;  // 0 for 256
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The programs whose resources are checked, relative to this test's folder.
const wchar_t* const programs[] = {
    L"resource_tests.exe",
    VELTRANE_SCAN_FROM_TESTS,
#ifdef VELTRANE_WINDOW_FROM_TESTS
    VELTRANE_WINDOW_FROM_TESTS,
#endif
};
const char* const programNames[] = {"Itself", "VeltraneScan", "Window"};

class WindowsResources : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(WindowsResources, ManifestAsksForUtf8AndLongPaths) {
  const Resources program(ProgramPath(GetParam()));
  ASSERT_TRUE(program.Loaded()) << GetLastError();
  // CREATEPROCESS_MANIFEST_RESOURCE_ID: the one Windows reads as the process starts.
  const std::string manifest = program.Bytes(RT_MANIFEST, 1);
  ASSERT_FALSE(manifest.empty());
  for (const char* setting :
       {">UTF-8</activeCodePage>", ">true</longPathAware>", "level=\"asInvoker\"",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        // The window places its controls for each monitor's DPI, in today's look.
        ">PerMonitorV2, PerMonitor</dpiAwareness>", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
    EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
}

TEST_P(WindowsResources, IconHasEverySize) {
  const Resources program(ProgramPath(GetParam()));
  ASSERT_TRUE(program.Loaded()) << GetLastError();
  const std::string group = program.Bytes(RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), 6u);
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto* entry = reinterpret_cast<const GroupIconEntry*>(group.data() + 6) + i;
    sizes.push_back(entry->width == 0 ? 256 : entry->width);
    EXPECT_EQ(entry->bitCount, 32);
    // Each image is there in full.
    EXPECT_EQ(program.Bytes(RT_ICON, entry->id).size(), entry->bytes) << sizes.back();
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
}

TEST_P(WindowsResources, VersionIsTheProjectVersion) {
  const Resources program(ProgramPath(GetParam()));
  ASSERT_TRUE(program.Loaded()) << GetLastError();
  const std::string info = program.Bytes(RT_VERSION, 1);
  ASSERT_FALSE(info.empty());
  // VS_FIXEDFILEINFO sits after the root block's header and key, on a 4-byte boundary.
  const size_t at = info.find(std::string("\xBD\x04\xEF\xFE", 4));
  ASSERT_NE(at, std::string::npos);
  const auto* fixed = reinterpret_cast<const VS_FIXEDFILEINFO*>(info.data() + at);
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(VELTRANE_VERSION_MINOR, VELTRANE_VERSION_MAJOR)));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, VELTRANE_VERSION_PATCH)));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  // The strings are UTF-16: look for the version text as it is stored.
  const std::string text = VELTRANE_VERSION_TEXT;
  std::string wide;
  for (char ch : text) wide += {ch, '\0'};
  EXPECT_NE(info.find(wide), std::string::npos) << text;
}

// What Explorer's Details tab and the installer's entry show as publisher and
// copyright, read the way Windows reads them.
TEST_P(WindowsResources, NamesItsAuthorsAndCopyright) {
  const std::wstring path = ProgramPath(GetParam());
  std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), nullptr));
  ASSERT_FALSE(info.empty()) << GetLastError();
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  const struct {
    const wchar_t* key;
    const wchar_t* starts;
  } values[] = {
      {L"\\StringFileInfo\\040904B0\\CompanyName", L"The Veltrane authors"},
      {L"\\StringFileInfo\\040904B0\\LegalCopyright", L"Copyright 2026 The Veltrane authors"},
  };
  for (const auto& value : values) {
    wchar_t* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), value.key, reinterpret_cast<void**>(&text), &length)) << value.key;
    EXPECT_EQ(std::wstring(text).rfind(value.starts, 0), 0u) << value.key;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowsResources, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<const wchar_t*>& program) {
                           return std::string(programNames[program.index]);
                         });

// What the manifest does: the "A" calls and the C library take names as UTF-8.
TEST(WindowsManifest, ProcessRunsWithUtf8AsItsCodePage) {
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

}  // namespace
