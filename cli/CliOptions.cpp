#include "CliOptions.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "platform/PathRules.h"

#ifndef VELTRANE_VERSION
#define VELTRANE_VERSION "unknown"
#endif

CliParse ParseCommandLine(int argc, const char* const* argv) {
  CliParse parse;
  CliOptions& o = parse.options;
  CLI::App app{
      "Checks files for CD-ROM sync signatures: runs of 12 bytes that scramble into a sector's\n"
      "sync field. A directory means every entry of it and its subdirectories; a path may end\n"
      "in a mask with * and ? (quote it). Prints one result line per clean or unreadable file\n"
      "and per signature found, or with --json one JSON object per result and a summary.\n"
      "Exit status: 0 every file clean, 1 a signature was found, 2 something could not be read\n"
      "or the usage was wrong (2 wins over 1), 130 interrupted.",
      "veltrane-scan"};
  std::string mode = "both";
  auto* modeOption = app.add_option("--mode", mode, "Sector modes to check: 1 (Mode 1), 2 (Mode 2 XA) or both")
      ->check(CLI::IsMember({"1", "2", "both"}))
      ->default_str("both");
  auto* stepOption = app.add_option("--step", o.step, "Test every 1st, 2nd or 4th byte offset")
      ->check(CLI::IsMember({1, 2, 4}))
      ->default_str("4");
  app.add_flag("--quiet", o.quiet, "Leave out the lines of clean files");
  app.add_option("--jobs", o.jobs,
                 "Files scanned at once (1 to 64; default: one per usable core, at most 8); "
                 "the lines keep the same order")
      ->check(CLI::Range(1, 64));
  auto* json =
      app.add_flag("--json", o.json, "Print one JSON object per line: each result, then a summary");
  auto* print0 =
      app.add_flag("--print0", o.print0, "End each result line with NUL instead of a newline");
  std::string filesFrom, files0From;
  auto* lines = app.add_option("--files-from", filesFrom,
                               "Also check the paths listed in FILE, one per line (- for stdin)")
                    ->type_name("FILE");
  auto* nuls =
      app.add_option("--files0-from", files0From,
                     "Also check the paths listed in FILE, each ending in NUL (- for stdin)")
          ->type_name("FILE");
  // Every position of an image is checked in its sector's own mode.
  auto* image = app.add_option("--image", o.images,
                               "Disc image to check as written: a .cue sheet, a raw image of 2352-byte "
                               "sectors, or an ISO image of 2048-byte Mode 1 sectors (repeatable)")
                    ->allow_extra_args(false)  // one FILE per --image, so that PATHs may follow it
                    ->type_name("FILE");
  app.set_version_flag("--version", std::string("veltrane-scan ") + VELTRANE_VERSION);
  app.add_option("PATH", o.paths,
                 "File, directory, or folder/mask to check; needed without a list or --image");

  try {
    app.parse(argc, argv);
    // Checked here rather than declared to CLI11, which would print the pairs into
    // the option column that the man page and the completion read.
    if (json->count() > 0 && print0->count() > 0) throw CLI::ExcludesError("--json", "--print0");
    if (lines->count() > 0 && nuls->count() > 0)
      throw CLI::ExcludesError("--files-from", "--files0-from");
    if (image->count() > 0 && modeOption->count() > 0) throw CLI::ExcludesError("--image", "--mode");
    if (image->count() > 0 && stepOption->count() > 0) throw CLI::ExcludesError("--image", "--step");
    if (o.paths.empty() && lines->count() == 0 && nuls->count() == 0 && o.images.empty())
      throw CLI::RequiredError("PATH or --image");
  } catch (const CLI::CallForHelp& e) {
    parse.outcome = CliParse::Outcome::Exit;
    parse.exitCode = app.exit(e, std::cout, std::cerr);
    return parse;
  } catch (const CLI::CallForVersion& e) {
    parse.outcome = CliParse::Outcome::Exit;
    parse.exitCode = app.exit(e, std::cout, std::cerr);
    return parse;
  } catch (const CLI::ParseError& e) {
    std::cerr << "veltrane-scan: " << e.what() << "\n\n" << app.help();
    parse.outcome = CliParse::Outcome::Exit;
    parse.exitCode = 2;
    return parse;
  }
  o.modeMask = mode == "1" ? Mode1 : mode == "2" ? Mode2XA : (Mode1 | Mode2XA);
  if (nuls->count() > 0) {
    o.listFile = files0From;
    o.listSeparator = '\0';
  } else if (lines->count() > 0) {
    o.listFile = filesFrom;
  }
  return parse;
}

std::string ScanPathFor(const std::string& argument, const std::string& startDir, PathTarget& target) {
  const std::string path = ResolvedPath(argument, startDir);
  target = WhatPathNames(path);
  return target.kind == PathTarget::Kind::Folder ? FolderMaskPath(path) : path;
}
