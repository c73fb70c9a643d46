#include "HelpFormat.h"

#include <algorithm>
#include <sstream>

namespace {

constexpr size_t kWidth = 80;

// "  -h, --help" or "      --step={1|2|4}": long names line up whether or not
// an option has a short one.
std::string OptionColumn(const CLI::Option* option) {
  std::string names;
  for (const std::string& s : option->get_snames()) names += "-" + s + ", ";
  if (names.empty()) names = "    ";
  const std::vector<std::string>& longs = option->get_lnames();
  for (size_t i = 0; i < longs.size(); ++i) names += (i > 0 ? ", --" : "--") + longs[i];
  // A flag takes no value; every other option takes one, after "=".
  if (option->get_expected_max() != 0) names += "=" + option->get_type_name();
  return "  " + names;
}

// Words of `text` filled into lines from column `indent` to the edge.
std::string Filled(const std::string& text, size_t indent, size_t firstColumn) {
  std::istringstream words(text);
  std::string out, word;
  size_t column = firstColumn;
  bool lineEmpty = true;
  while (words >> word) {
    // "(- for stdin)" must not leave its dash alone at the end of a line.
    std::string next;
    if ((word == "-" || word == "(-") && words >> next) word += " " + next;
    if (!lineEmpty && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out;
}

}  // namespace

std::string GnuHelpFormat::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const {
  const auto options = app->get_options([](const CLI::Option* o) { return o->nonpositional(); });
  std::string positionals;
  for (const CLI::Option* o : app->get_options([](const CLI::Option* o) { return !o->nonpositional(); }))
    positionals += " [" + o->get_name() + "]...";

  std::string out = "Usage: " + app->get_name() + " [OPTION]..." + positionals + "\n";
  // The description keeps its own paragraphs and lines.
  out += app->get_description() + "\n\nOptions:\n";
  size_t column = 0;
  for (const CLI::Option* o : options) column = std::max(column, OptionColumn(o).size());
  column += 2;  // help2man wants two spaces before a description
  for (const CLI::Option* o : options) {
    std::string line = OptionColumn(o);
    line += std::string(column - line.size(), ' ');
    out += line + Filled(o->get_description(), column, column) + "\n";
  }
  if (!app->get_footer().empty()) out += "\n" + app->get_footer() + "\n";
  return out;
}
