#include "CliOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "HelpFormat.h"
#include "ShellQuote.h"
#include "platform/Console.h"
#include "platform/PathRules.h"

#ifndef VELTRANE_VERSION
#define VELTRANE_VERSION "unknown"
#endif

namespace {

// A value of --step or --jobs: plain decimal digits only. A leading zero or 0x
// would read as octal or hex to some tools and as decimal to others; refusing it
// is better than starting 8 workers where the user meant 10.
bool DecimalIn(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 9 || text[0] == '0') return false;
  if (text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return value >= low && value <= high;
}

// Help and version text; a full disk or a closed pipe must not pass for success.
int Printed(const std::string& text) {
  int error = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) error = errno;
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (error == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "%s\n", WriteErrorMessage(error).c_str());
  return 2;
}

CliParse Exit(int code) {
  CliParse parse;
  parse.outcome = CliParse::Outcome::Exit;
  parse.exitCode = code;
  return parse;
}

bool TakesValue(std::string_view word) {
  return word == "--mode" || word == "--step" || word == "--jobs" || word == "--files-from" ||
         word == "--files0-from" || word == "--image";
}

bool StandsAlone(std::string_view word) {
  if (word == "--quiet" || word == "--json" || word == "--print0" || word == "-h" || word == "--help" ||
      word == "--version")
    return true;
  const size_t equals = word.find('=');
  return equals != std::string_view::npos && TakesValue(word.substr(0, equals));
}

bool PlainWord(std::string_view word) { return word.empty() || word == "-" || word[0] != '-'; }

// A shell glob of a large folder hands over thousands of PATHs, and CLI11 spends
// microseconds on each (several copies, a look for options) before the first file
// is opened. They are taken out first where every word is one whose reading is
// certain: a known option, the value after one, a PATH. Anything else (a stray
// "-x", a value that looks like an option) leaves the whole line to CLI11, so its
// errors read as before.
bool TakePaths(std::vector<std::string>& arguments, std::vector<std::string>& paths) {
  std::vector<size_t> pathAt;
  size_t endOfOptions = arguments.size();
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--") {
      endOfOptions = i;
      break;
    }
    if (PlainWord(word)) {
      pathAt.push_back(i);
    } else if (TakesValue(word)) {
      if (i + 1 == arguments.size() || !PlainWord(arguments[i + 1])) return false;
      ++i;
    } else if (!StandsAlone(word)) {
      return false;
    }
  }
  paths.clear();
  paths.reserve(pathAt.size() + arguments.size() - std::min(arguments.size(), endOfOptions + 1));
  std::vector<std::string> options;
  size_t next = 0;
  for (size_t i = 0; i < endOfOptions; ++i) {
    if (next < pathAt.size() && pathAt[next] == i) {
      paths.push_back(std::move(arguments[i]));
      ++next;
    } else {
      options.push_back(std::move(arguments[i]));
    }
  }
  for (size_t i = endOfOptions + 1; i < arguments.size(); ++i) paths.push_back(std::move(arguments[i]));
  arguments = std::move(options);
  return true;
}

}  // namespace

std::string WriteErrorMessage(int error) {
  std::string text = "veltrane-scan: write error on standard output";
  if (error != 0) text += std::string(": ") + std::strerror(error);
  return text;
}

CliParse ParseCommandLine(std::vector<std::string> arguments, bool takePathsFirst) {
  CliParse parse;
  CliOptions& o = parse.options;
  std::vector<std::string> paths;
  const bool pathsTaken = takePathsFirst && !arguments.empty() && TakePaths(arguments, paths);
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& word : arguments) argv.push_back(word.c_str());
  CLI::App app{
      "Check files for CD-ROM sync signatures: runs of 12 bytes that scramble into a\n"
      "sector's sync field. A directory means every entry of it and its subdirectories;\n"
      "a path may end in a mask with * and ? (quote it). Prints one result line per\n"
      "clean or unreadable file and per signature found, or with --json one JSON object\n"
      "per result and a summary. Exit status: 0 every file clean, 1 a signature was\n"
      "found, 2 something could not be read or the usage was wrong (2 wins over 1),\n"
      "130 interrupted.",
      "veltrane-scan"};
  app.formatter(std::make_shared<GnuHelpFormat>());
  // Options start with "--" on Windows too: "/data/x.bin" is a path there as well.
  app.allow_windows_style_options(false);
  std::string mode = "both", step = "4", jobs;
  auto* modeOption =
      app.add_option("--mode", mode,
                     "sector modes to check in the PATHs, not in --image: 1 (Mode 1), 2 (Mode 2 XA) "
                     "or both (the default)")
          ->type_name("{1|2|both}");
  auto* stepOption =
      app.add_option("--step", step,
                     "test every 1st, 2nd or 4th byte offset of the PATHs, not of --image (default: 4)")
          ->type_name("{1|2|4}");
  auto* jobsOption =
      app.add_option("--jobs", jobs,
                     "scan N files at once, 1 to 64 (default: one per usable core, at most 8); "
                     "the lines keep the same order")
          ->type_name("N");
  app.add_flag("--quiet", o.quiet, "leave out the lines of clean files");
  auto* json =
      app.add_flag("--json", o.json, "print one JSON object per line: each result, then a summary");
  auto* print0 =
      app.add_flag("--print0", o.print0, "end each result line with NUL instead of a newline");
  std::string filesFrom, files0From;
  auto* lines = app.add_option("--files-from", filesFrom,
                               "also check the paths listed in FILE, one per line (- for stdin)")
                    ->type_name("FILE");
  auto* nuls =
      app.add_option("--files0-from", files0From,
                     "also check the paths listed in FILE, each ending in NUL (- for stdin)")
          ->type_name("FILE");
  // Every position of an image is checked in its sector's own mode.
  auto* image = app.add_option("--image", o.images,
                               "check the disc image FILE as written: a .cue sheet, a raw image of "
                               "2352-byte sectors, or an ISO image of 2048-byte Mode 1 sectors; "
                               "- or a pipe is read as it comes (repeatable)")
                    ->allow_extra_args(false)  // one FILE per --image, so that PATHs may follow it
                    ->type_name("FILE");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", std::string("veltrane-scan ") + VELTRANE_VERSION,
                       "print the version and exit");
  app.add_option("PATH", o.paths, "file, directory, or folder/mask to check");

  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    if (pathsTaken) o.paths = std::move(paths);
    if (mode != "1" && mode != "2" && mode != "both")
      throw CLI::ValidationError("--mode", ShellQuoted(mode) + " is not 1, 2 or both");
    if (step != "1" && step != "2" && step != "4")
      throw CLI::ValidationError("--step", ShellQuoted(step) + " is not 1, 2 or 4");
    if (jobsOption->count() > 0 && !DecimalIn(jobs, 1, 64, o.jobs))
      throw CLI::ValidationError(
          "--jobs", ShellQuoted(jobs) + " is not a number from 1 to 64 (decimal digits, no leading 0)");
    // Checked here rather than declared to CLI11, which would print the pairs into
    // the option column that the man page and the completion read.
    if (json->count() > 0 && print0->count() > 0) throw CLI::ExcludesError("--json", "--print0");
    if (lines->count() > 0 && nuls->count() > 0)
      throw CLI::ExcludesError("--files-from", "--files0-from");
    // An image is checked in each sector's own mode at every position: the two
    // apply to the PATHs beside it, and with no PATH they would be ignored.
    const bool pathsToo = !o.paths.empty() || lines->count() > 0 || nuls->count() > 0;
    if (image->count() > 0 && !pathsToo && modeOption->count() > 0) throw CLI::ExcludesError("--image", "--mode");
    if (image->count() > 0 && !pathsToo && stepOption->count() > 0) throw CLI::ExcludesError("--image", "--step");
    if (o.paths.empty() && lines->count() == 0 && nuls->count() == 0 && o.images.empty())
      throw CLI::RequiredError("PATH or --image");
  } catch (const CLI::CallForHelp&) {
    return Exit(Printed(app.help()));
  } catch (const CLI::CallForVersion& e) {
    return Exit(Printed(std::string(e.what()) + "\n"));
  } catch (const CLI::ParseError& e) {
    // The whole help would bury the one line that matters.
    platform::WriteText(stderr, std::string("veltrane-scan: ") + e.what() +
                                    "\nTry 'veltrane-scan --help' for more information.\n");
    return Exit(2);
  }
  o.modeMask = mode == "1" ? Mode1 : mode == "2" ? Mode2XA : (Mode1 | Mode2XA);
  o.step = step[0] - '0';
  if (nuls->count() > 0) {
    o.listFile = files0From;
    o.listSeparator = '\0';
  } else if (lines->count() > 0) {
    o.listFile = filesFrom;
  }
  return parse;
}

std::string ScanPathFor(const std::string& argument, const std::string& startDir, PathTarget& target,
                        const std::function<PathTarget(const std::string&)>& look) {
  const std::string path = ResolvedPath(argument, startDir);
  target = look(path);
  return target.kind == PathTarget::Kind::Folder ? FolderMaskPath(path) : path;
}
