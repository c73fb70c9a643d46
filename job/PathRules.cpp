/*
 * Splits '/'-separated paths into a folder part and a trailing name or mask, and leaves mask
 * matching to the platform wildcard routine. It also builds paths: a folder's match-all mask, a
 * path joined onto a base, and a tidied form. None of these functions keeps state.
 */
#include "PathRules.h"

#include "platform/Wildcard.h"

std::string FolderPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // "/x" keeps its root, and "//x" keeps the second slash like the first.
  const bool keep = slash == 0 || path[slash - 1] == '/';
  return std::string(path.substr(0, keep ? slash + 1 : slash));
}

std::string MaskPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  // With no '/', the whole path is the mask; a trailing '/' leaves the mask empty.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  return platform::MatchesWildcard(name, mask);
}

std::string FolderMaskPath(std::string_view folder) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return path + '*';
}

std::string AbsolutePath(std::string_view path, std::string_view base) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string joined(base);
  if (path.empty()) return joined;
  if (joined.empty() || joined.back() != '/') joined += '/';
  return joined.append(path);
}

std::string CleanPath(std::string_view path) {
  std::string out;
  if (!path.empty() && path.front() == '/') out.push_back('/');
  size_t at = 0;
  // The <= makes the text after the last '/' count as a step too: "a//b" yields the steps "a", ""
  // and "b", which gives "a/b".
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(at, end - at);
    if (!step.empty() && step != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += step;
    }
    at = end + 1;
  }
  if (out.empty() && !path.empty()) out.push_back('.');
  return out;
}
