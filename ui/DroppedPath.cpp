/*
 * DroppedPath reads the list one line at a time, skips blank lines and lines starting with '#',
 * and returns the first line that LocalPath accepts. A line that fails is passed over, not treated
 * as an error. LocalPath checks the scheme, allows only an empty or "localhost" host, and drops
 * any query or fragment. PercentDecoded then turns each %XX into one raw byte, so the result is
 * exact bytes, not text.
 */
#include "DroppedPath.h"

namespace {

// Returns -1 for anything that is not a hex digit, in either case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The '%' needs two more characters after it. A trailing "%" or "%4" rejects the whole
    // address.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%C3" gives 12 * 16 + 3 = 195, the single byte 0xC3.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// file:///p, file://localhost/p and file:/p; any other host is not ours.
std::optional<std::string> LocalPath(std::string_view uri) {
  constexpr std::string_view Scheme = "file:";
  if (uri.size() < Scheme.size()) return std::nullopt;
  for (size_t i = 0; i < Scheme.size(); ++i)
    if ((uri[i] | 0x20) != Scheme[i]) return std::nullopt;  // any case
  std::string_view rest = uri.substr(Scheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // An address naming any other host is rejected outright.
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // What follows the path is no part of it.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::optional<std::string> path = PercentDecoded(rest);
  // A "%00" in the address would put a NUL byte inside the path, so the address is refused.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> DroppedPath(std::string_view uriList) {
  while (!uriList.empty()) {
    const size_t end = uriList.find('\n');
    std::string_view line = uriList.substr(0, end);
    // When there is no newline left, the last line is taken whole and the loop ends.
    uriList.remove_prefix(end == std::string_view::npos ? uriList.size() : end + 1);
    // Lists use CR LF line endings, so the CR is removed before the checks.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (std::optional<std::string> path = LocalPath(line)) return path;
  }
  return std::nullopt;
}
