#include <gtest/gtest.h>

#include "job/PathRules.h"

namespace {

TEST(PathRules, SplitsFolderAndMask) {
  const struct {
    const char* path;
    const char* folder;
    const char* mask;
  } cases[] = {
      {"/img/*", "/img", "*"},
      {"/*", "/", "*"},
      {"track01.bin", "", "track01.bin"},
      {"/img/", "/img", ""},
      {"/track01.bin", "/", "track01.bin"},
      {"//x", "//", "x"},
      {"a//b", "a//", "b"},
      {"C:/img/a:b.bin", "C:/img", "a:b.bin"},
      {"rel/dir/*.iso", "rel/dir", "*.iso"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(MaskPart(c.path), c.mask) << c.path;
  }
}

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
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

TEST(PathRules, LinePathsAreCleanedAndMadeAbsolute) {
  const struct {
    const char* path;
    const char* clean;
  } cases[] = {
      {"/img/./a", "/img/a"}, {"/img//a/", "/img/a"}, {"/./", "/"},  {"/", "/"},
      {"a/./b", "a/b"},       {"./", "."},            {"", ""},      {"/img/../a", "/img/../a"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.path), c.clean) << c.path;
  EXPECT_EQ(AbsolutePath("a.bin", "/img"), "/img/a.bin");
  EXPECT_EQ(AbsolutePath("a.bin", "/"), "/a.bin");
  EXPECT_EQ(AbsolutePath("/x/a.bin", "/img"), "/x/a.bin");
  EXPECT_EQ(AbsolutePath("", "/img"), "/img");
}

TEST(PathRules, SelectDirAddsMask) {
  EXPECT_EQ(FolderMaskPath("/img"), "/img/*");
  EXPECT_EQ(FolderMaskPath("/"), "/*");
  EXPECT_EQ(FolderMaskPath("/img/"), "/img/*");
}

}  // namespace
