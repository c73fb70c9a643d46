#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace {

std::string Described(const CliParse& p) {
  const CliOptions& o = p.options;
  std::string text = p.outcome == CliParse::Outcome::Exit ? "exit " + std::to_string(p.exitCode) : "run";
  text += " mode " + std::to_string(static_cast<int>(o.modeMask)) + " step " + std::to_string(o.step) +
          " jobs " + std::to_string(o.jobs) + (o.quiet ? " quiet" : "") + (o.json ? " json" : "") +
          (o.print0 ? " print0" : "");
  text += " list " + (o.listFile ? "[" + *o.listFile + "]" + (o.listSeparator == '\0' ? "0" : "n") : "-");
  for (const std::string& image : o.images) text += " image[" + image + "]";
  for (const std::string& path : o.paths) text += " path[" + path + "]";
  return text;
}

std::vector<std::string> Line(std::vector<std::string> words) {
  words.insert(words.begin(), "veltrane-scan");
  return words;
}

// The PATHs are taken out before CLI11 sees the line; whatever the line, that
// must read it as CLI11 alone does: the same options, the same PATHs in the same
// order, the same errors.
TEST(CommandLine, PathsTakenFirstReadAsTheWholeLineDoes) {
  const std::vector<std::vector<std::string>> lines = {
      {"a", "b", "c"},
      {"--quiet", "a", "--jobs", "3", "b", "--step=1", "c"},
      {"--image", "x.cue", "a", "--image", "-", "b"},
      {"--mode", "1", "--files0-from", "-", "a"},
      {"--files-from", "list", "-", ""},
      {"a", "--", "--quiet", "-x", "--", "b"},
      {"--", "a"},
      {"a", "--"},
      {"--json", "--print0", "a"},
      {"--jobs", "0", "a"},
      {"--jobs"},
      {"--step", "--quiet", "a"},
      {"--mode", "3", "a"},
      {"a", "-x", "b"},
      {"a", "-5"},
      {"--bogus", "a"},
      {"--image", "a.iso", "--step", "2"},
      {"--image", "a.iso", "--step", "2", "b"},
      {"--quiet=", "a"},
      {"--version", "a"},
      {"a", "--help"},
      {"-hq"},
      {},
  };
  for (const std::vector<std::string>& words : lines) {
    std::string shown;
    for (const std::string& w : words) shown += "'" + w + "' ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(Described(ParseCommandLine(Line(words), true)), Described(ParseCommandLine(Line(words), false)));
  }
  // And CLI11's own reading is the one meant: options anywhere, the PATHs in
  // their order, everything after "--" a PATH.
  EXPECT_EQ(Described(ParseCommandLine(Line({"a", "--quiet", "-", "--", "--json", "b"}))),
            "run mode 3 step 4 jobs 0 quiet list - path[a] path[-] path[--json] path[b]");
}

}  // namespace
