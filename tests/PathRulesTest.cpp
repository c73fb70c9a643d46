/*
 * Table-driven Google Test cases fix the path helpers' results under three rule sets: POSIX,
 * Windows with UTF-8, and Windows with code page 932. Each test passes its PathSyntax explicitly,
 * so every rule set is checked whatever system builds the tests. Each failure is tagged with the
 * rule set's name and the input. The final test calls the helpers with no syntax and expects the
 * build system's own rules.
 */
#include <gtest/gtest.h>

#include "platform/PathRules.h"
#include "platform/Wildcard.h"

namespace {

// Both rule sets run on every build. Shift-JIS (932) has characters whose second
// byte is 0x5C, such as "\x95\x5C"; under UTF-8 that byte is always a backslash.
constexpr PathSyntax Posix = PosixPaths;
constexpr PathSyntax Win = WindowsPaths(65001);
// Under 932 a 0x5C after a lead byte is that character's trail byte and splits nothing. The same
// inputs under Win read it as a separator, as the paired cases below show.
constexpr PathSyntax Sjis = WindowsPaths(932);

// Windows rule sets are told apart by code page alone, so any page but 932 prints as UTF-8.
const char* NameOf(PathSyntax syntax) {
  return !syntax.windows ? "POSIX" : syntax.codePage == 932 ? "Windows 932" : "Windows UTF-8";
}

TEST(PathRules, SplitsFolderAndMask) {
  const struct {
    PathSyntax syntax;
    const char* path;
    const char* folder;
    const char* mask;
  } cases[] = {
      {Posix, "/img/*", "/img", "*"},
      {Posix, "/*", "/", "*"},
      {Posix, "track01.bin", "", "track01.bin"},
      {Posix, "/img/", "/img", ""},
      {Posix, "/track01.bin", "/", "track01.bin"},
      {Posix, "//x", "//", "x"},
      {Posix, "a//b", "a//", "b"},
      {Posix, "C:/img/a:b.bin", "C:/img", "a:b.bin"},
      {Posix, "rel/dir/*.iso", "rel/dir", "*.iso"},
      {Posix, "", "", ""},
      {Posix, "dir\\a.bin", "", "dir\\a.bin"},
      {Win, "D:\\img\\*", "D:\\img", "*"},
      {Win, "D:\\*", "D:\\", "*"},
      {Win, "\\track01.bin", "\\", "track01.bin"},
      {Win, "D:track01.bin", "D:", "track01.bin"},
      {Win, "track01.bin", "", "track01.bin"},
      {Win, "D:", "D:", ""},
      {Win, "D:\\img\\", "D:\\img", ""},
      {Win, "D:\\img\\\\*", "D:\\img\\\\", "*"},
      {Win, "\\\\server\\share\\*.iso", "\\\\server\\share", "*.iso"},
      {Win, "\\\\x", "\\\\", "x"},
      {Win, "\\\\?\\D:\\img\\*", "\\\\?\\D:\\img", "*"},
      {Win, "C:/img/a:b.bin", "C:/img/a:", "b.bin"},
      {Win, "D:/img/*.iso", "D:/img", "*.iso"},
      {Win, "D:/*", "D:/", "*"},
      {Win, "D:\\img/sub\\a.bin", "D:\\img/sub", "a.bin"},
      {Win, "", "", ""},
      {Sjis, "C:\\dir\\\x95\x5C\\*", "C:\\dir\\\x95\x5C", "*"},
      {Sjis, "C:\\\x95\x5C.bin", "C:\\", "\x95\x5C.bin"},
      {Sjis, "\x95\x5C", "", "\x95\x5C"},
      {Sjis, "C:\\\x95\x5C\\\\*", "C:\\\x95\x5C\\\\", "*"},
      // A character's second byte may itself be a lead byte: only a walk from the start tells.
      {Sjis, "a\x95\x95\x5C" "b", "a\x95\x95", "b"},
      {Sjis, "C:\\\xA0\x5C*", "C:\\\xA0", "*"},
      {Sjis, "C:\\\xE0\x5C*", "C:\\", "\xE0\x5C*"},
      {Sjis, "C:\\a\\\x95", "C:\\a", "\x95"},
      {Win, "C:\\dir\\\x95\x5C\\*", "C:\\dir\\\x95\x5C\\", "*"},
      {Win, "C:\\\x95\x5C.bin", "C:\\\x95", ".bin"},
  };
  // Under 932 the bytes 0x95 0x95 0x5C split after the second 0x95: the walk takes the first as a
  // lead and the second as its trail, which leaves 0x5C a separator. 0xA0 is no lead, so a 0x5C
  // after it splits the path. 0xE0 is a lead, so a 0x5C after it does not. A lead byte at the very
  // end stays in the mask.
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.path, c.syntax), c.folder) << NameOf(c.syntax) << ": " << c.path;
    EXPECT_EQ(MaskPart(c.path, c.syntax), c.mask) << NameOf(c.syntax) << ": " << c.path;
  }
}

// IsLeadByte is checked at the edges of each range: 932 leads run 0x81–0x9F and 0xE0–0xFC, and 936
// leads run 0x81–0xFE. For the bytes tried, 65001, 1252 and code page 0 give none.
TEST(PathRules, LeadBytesOfDoubleByteCodePages) {
  const struct {
    unsigned codePage;
    unsigned char byte;
    bool lead;
  } cases[] = {
      {932, 0x5C, false}, {932, 0x80, false}, {932, 0x81, true},  {932, 0x9F, true},
      {932, 0xA0, false}, {932, 0xDF, false}, {932, 0xE0, true},  {932, 0xFC, true},
      {932, 0xFD, false}, {936, 0x80, false}, {936, 0x81, true},  {936, 0xFE, true},
      {936, 0xFF, false}, {949, 0xA0, true},  {950, 0xFE, true},  {65001, 0x81, false},
      {65001, 0xC3, false}, {1252, 0x81, false}, {0, 0x95, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsLeadByte(c.codePage, c.byte), c.lead) << c.codePage << ": " << int(c.byte);
}

// MatchesWildcard is case-sensitive. '*' takes any run, even an empty one, so "" and ".hidden"
// match "*". '?' takes exactly one character. '[', '\' and a '*' inside the name are plain
// characters. An empty mask matches nothing. "abcabd" against "*abd" makes the star give up an
// early partial match. The eight-star case is slow to reject for a matcher that tries every split
// of every star.
TEST(PathRules, MatchesMask) {
  const struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"a.bin", "*", true},
      {".hidden", "*", true},
      {"a.bin", "*.bin", true},
      {"a.BIN", "*.bin", false},
      {"sub", "*.bin", false},
      {"old.bin", "*.bin", true},
      {"a.bin", "?.bin", true},
      {"ab.bin", "?.bin", false},
      {"a.bin", "", false},
      {"[x].bin", "[x].bin", true},
      {"x.bin", "[x].bin", false},
      {"a\\b", "a\\b", true},
      {"*ba", "*a", true},
      {"abcabd", "*abd", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
      {"", "*", true},
      {"track01.bin", "track01.bin", true},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MatchesWildcard(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

TEST(PathRules, LinePathsAreCleanedAndMadeAbsolute) {
  const struct {
    PathSyntax syntax;
    const char* path;
    const char* clean;
  } cases[] = {
      {Posix, "/img/./a", "/img/a"},
      {Posix, "/img//a/", "/img/a"},
      {Posix, "/./", "/"},
      {Posix, "/", "/"},
      {Posix, "a/./b", "a/b"},
      {Posix, "./", "."},
      {Posix, "", ""},
      {Posix, "/img/../a", "/img/../a"},
      {Posix, "/img\\.\\a", "/img\\.\\a"},
      {Win, "D:\\img\\.\\a", "D:\\img\\a"},
      {Win, "D:\\img\\\\a\\", "D:\\img\\a"},
      {Win, "D:/img/./a", "D:\\img\\a"},
      {Win, "D:\\", "D:\\"},
      {Win, "D:\\.\\", "D:\\"},
      {Win, "D:/", "D:\\"},
      {Win, "D:.\\a", "D:a"},
      {Win, "D:", "D:"},
      {Win, "\\img\\.\\a", "\\img\\a"},
      {Win, "\\", "\\"},
      {Win, "\\\\server\\share\\.\\a", "\\\\server\\share\\a"},
      {Win, "//server/share//a", "\\\\server\\share\\a"},
      {Win, "\\\\?\\D:\\img\\.\\a", "\\\\?\\D:\\img\\a"},
      {Win, "\\\\?\\", "\\\\?\\"},
      {Win, "\\\\.\\C:\\a", "\\\\.\\C:\\a"},
      {Win, ".\\", "."},
      {Win, ".\\c:x", ".\\c:x"},
      {Win, "./c:./c:", ".\\c:.\\c:"},
      {Win, "a\\..\\b", "a\\..\\b"},
      {Win, "C:\\a\\\x95\x5C", "C:\\a\\\x95"},
      {Sjis, "C:\\a\\\x95\x5C", "C:\\a\\\x95\x5C"},
      {Sjis, "C:\\\x95\x5C\\.\\a", "C:\\\x95\x5C\\a"},
      {Sjis, "C:\\\x95\x5C\\\\a", "C:\\\x95\x5C\\a"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.path, c.syntax), c.clean) << NameOf(c.syntax) << ": " << c.path;

  const struct {
    PathSyntax syntax;
    const char* path;
    const char* base;
    const char* absolute;
  } joins[] = {
      {Posix, "a.bin", "/img", "/img/a.bin"},
      {Posix, "a.bin", "/", "/a.bin"},
      {Posix, "/x/a.bin", "/img", "/x/a.bin"},
      {Posix, "", "/img", "/img"},
      {Posix, "D:\\a.bin", "/img", "/img/D:\\a.bin"},
      {Win, "a.bin", "D:\\img", "D:\\img\\a.bin"},
      {Win, "a.bin", "D:\\", "D:\\a.bin"},
      {Win, "", "D:\\img", "D:\\img"},
      {Win, "E:\\x\\a.bin", "D:\\img", "E:\\x\\a.bin"},
      {Win, "E:/x/a.bin", "D:\\img", "E:/x/a.bin"},
      {Win, "\\\\server\\share\\a.bin", "D:\\img", "\\\\server\\share\\a.bin"},
      {Win, "\\\\?\\E:\\a.bin", "D:\\img", "\\\\?\\E:\\a.bin"},
      // "\x": the root of the base's drive or share.
      {Win, "\\x\\a.bin", "D:\\img", "D:\\x\\a.bin"},
      {Win, "/x", "D:\\img", "D:/x"},
      {Win, "\\x", "\\\\server\\share\\img", "\\\\server\\share\\x"},
      {Win, "\\x", "\\\\server\\share", "\\\\server\\share\\x"},
      {Win, "\\x", "\\\\?\\D:\\img", "\\\\?\\D:\\x"},
      {Win, "\\x", "\\\\?\\UNC\\server\\share\\img", "\\\\?\\UNC\\server\\share\\x"},
      {Win, "\\x", "", "\\x"},
      // "D:x": the current folder of drive D, which the base is when it is on D.
      {Win, "d:a.bin", "D:\\img", "D:\\img\\a.bin"},
      {Win, "D:", "D:\\img", "D:\\img"},
      {Win, "D:a.bin", "\\\\?\\d:\\img", "\\\\?\\d:\\img\\a.bin"},
      {Win, "E:a.bin", "D:\\img", "E:a.bin"},
      {Win, "D:a.bin", "\\\\server\\share", "D:a.bin"},
      {Win, "a.bin", "", "a.bin"},
      {Sjis, "a.bin", "C:\\\x95\x5C", "C:\\\x95\x5C\\a.bin"},
  };
  for (const auto& c : joins)
    EXPECT_EQ(AbsolutePath(c.path, c.base, c.syntax), c.absolute)
        << NameOf(c.syntax) << ": " << c.path << " from " << c.base;
}

// On Windows a path is absolute with a drive letter, colon and separator, or with two leading
// separators of either kind. "\x", "/x", "D:x" and "D:" still depend on a current drive or folder,
// and a digit is no drive letter.
TEST(PathRules, TellsAbsolutePaths) {
  const struct {
    PathSyntax syntax;
    const char* path;
    bool absolute;
  } cases[] = {
      {Posix, "/x", true},
      {Posix, "x", false},
      {Posix, "", false},
      {Posix, "C:\\x", false},
      {Posix, "\\\\server\\share", false},
      {Win, "D:\\x", true},
      {Win, "d:/x", true},
      {Win, "\\\\server\\share\\x", true},
      {Win, "//server/share/x", true},
      {Win, "\\\\?\\D:\\x", true},
      {Win, "\\x", false},
      {Win, "/x", false},
      {Win, "D:x", false},
      {Win, "D:", false},
      {Win, "1:\\x", false},
      {Win, "x", false},
      {Win, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsAbsolutePath(c.path, c.syntax), c.absolute) << NameOf(c.syntax) << ": " << c.path;
}

// FolderMaskPath adds a separator before "*" unless the folder already ends in one, keeping a
// trailing '/' as written. A bare "D:" gets "\*", its root, though JoinPath joins "D:" with no
// separator. Under UTF-8 a folder ending 0x95 0x5C already ends in a separator.
TEST(PathRules, SelectDirAddsMask) {
  const struct {
    PathSyntax syntax;
    const char* folder;
    const char* path;
  } cases[] = {
      {Posix, "/img", "/img/*"},
      {Posix, "/", "/*"},
      {Posix, "/img/", "/img/*"},
      {Win, "D:\\img", "D:\\img\\*"},
      {Win, "D:\\", "D:\\*"},
      {Win, "D:", "D:\\*"},
      {Win, "D:\\img\\", "D:\\img\\*"},
      {Win, "D:/img/", "D:/img/*"},
      {Win, "\\\\server\\share", "\\\\server\\share\\*"},
      {Win, "C:\\\x95\x5C", "C:\\\x95\x5C*"},
      {Sjis, "C:\\\x95\x5C", "C:\\\x95\x5C\\*"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FolderMaskPath(c.folder, c.syntax), c.path) << NameOf(c.syntax) << ": " << c.folder;
}

// JoinPath inserts the rule set's own separator unless the folder is empty, ends in a separator,
// or is a bare Windows drive. It leaves a '/' or "//" already there, so "D:/img" gives
// "D:/img\a.bin".
TEST(PathRules, JoinsFolderAndName) {
  const struct {
    PathSyntax syntax;
    const char* folder;
    const char* name;
    const char* path;
  } cases[] = {
      {Posix, "/img", "a.bin", "/img/a.bin"},
      {Posix, "/", "a.bin", "/a.bin"},
      {Posix, "", "a.bin", "a.bin"},
      {Posix, "a//", "b", "a//b"},
      {Posix, "img:", "a.bin", "img:/a.bin"},
      {Posix, "D:\\img", "a.bin", "D:\\img/a.bin"},
      {Win, "D:\\img", "a.bin", "D:\\img\\a.bin"},
      {Win, "D:\\", "a.bin", "D:\\a.bin"},
      {Win, "D:", "a.bin", "D:a.bin"},
      {Win, "", "a.bin", "a.bin"},
      {Win, "D:/img/", "a.bin", "D:/img/a.bin"},
      {Win, "D:/img", "a.bin", "D:/img\\a.bin"},
      {Win, "\\\\server\\share", "a.bin", "\\\\server\\share\\a.bin"},
      {Win, "C:\\\x95\x5C", "a.bin", "C:\\\x95\x5C" "a.bin"},
      {Sjis, "C:\\\x95\x5C", "a.bin", "C:\\\x95\x5C\\a.bin"},
      {Sjis, "C:\\\x95\x5C\\", "a.bin", "C:\\\x95\x5C\\a.bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.folder, c.name, c.syntax), c.path) << NameOf(c.syntax) << ": " << c.folder;
}

// Callers that pass no rules get those of the system the program was built for.
TEST(PathRules, DefaultsToTheSystemsOwnRules) {
#ifdef _WIN32
  EXPECT_EQ(FolderMaskPath("D:\\img"), "D:\\img\\*");
  EXPECT_EQ(JoinPath("D:\\img", "a.bin"), "D:\\img\\a.bin");
  EXPECT_EQ(FolderPart("D:a.bin"), "D:");
  EXPECT_TRUE(IsAbsolutePath("D:\\img"));
#else
  EXPECT_EQ(FolderMaskPath("/img"), "/img/*");
  EXPECT_EQ(JoinPath("/img", "a.bin"), "/img/a.bin");
  // Under POSIX the colon is an ordinary character, so this name has no folder.
  EXPECT_EQ(FolderPart("D:a.bin"), "");
  EXPECT_TRUE(IsAbsolutePath("/img"));
#endif
}

}  // namespace
