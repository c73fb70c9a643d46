#pragma once
// --help laid out as GNU tools lay it out: "  -h, --help", "--step={1|2|4}",
// "--files-from=FILE", descriptions in one column and wrapped to 80 columns.
// help2man makes the man page from it and the bash completion reads its options
// from it, so both follow the program without editing.
#include <CLI/CLI.hpp>
#include <string>

class GnuHelpFormat : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};
