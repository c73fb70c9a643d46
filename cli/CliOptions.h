#pragma once
// The command line of veltrane-scan.
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "engine/SignatureTable.h"
#include "job/PathTarget.h"

struct CliOptions {
  ModeMask modeMask = Mode1 | Mode2XA;
  int step = 4;
  bool quiet = false;
  int jobs = 0;         // 0: one per usable core, at most 8
  bool json = false;    // one JSON object per result instead of a line
  bool print0 = false;  // lines end in NUL instead of a newline
  std::vector<std::string> paths;
  // Disc images, checked over whole sectors in each sector's own mode.
  std::vector<std::string> images;
  // The list of further paths (--files-from or --files0-from), "-" for standard
  // input; and what ends each of its paths.
  std::optional<std::string> listFile;
  char listSeparator = '\n';
};

struct CliParse {
  enum class Outcome { Run, Exit } outcome = Outcome::Run;
  int exitCode = 0;  // when Exit: 0 after --help/--version, 2 after a usage error
  CliOptions options;
};

// Parses the command line, the program's name first. Help, version and usage
// errors are printed here. `takePathsFirst` false hands every word to CLI11,
// as the tests do to hold the quick reading of PATHs to it.
CliParse ParseCommandLine(std::vector<std::string> arguments, bool takePathsFirst = true);

// What is said when standard output could not take the program's output;
// `error` is the errno of the failed write, 0 when it is not known.
std::string WriteErrorMessage(int error);

// What the window's edit field would hold for a PATH argument: a directory means
// every entry of it; a relative path is taken from `startDir`. `target` is what
// the path names, as `look` tells it.
std::string ScanPathFor(const std::string& argument, const std::string& startDir, PathTarget& target,
                        const std::function<PathTarget(const std::string&)>& look);
