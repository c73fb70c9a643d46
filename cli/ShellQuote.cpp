/*
 * Quotes a name as alternating runs: other bytes inside single quotes, control bytes spelt out
 * inside $'...', so "a\nb" becomes 'a'$'\n''b'.
 */
#include "ShellQuote.h"

#include <cstdio>

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The escape that bash's $'...' turns back into `c`.
std::string Escaped(unsigned char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: {
      char octal[5];
      // Five bytes hold a backslash, three octal digits and the NUL; any byte fits in three octal
      // digits, ESC giving \033.
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      return octal;
    }
  }
}

}  // namespace

std::string ShellQuoted(const std::string& name) {
  if (name.empty()) return "''";
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    if (IsControl(static_cast<unsigned char>(name[i]))) {
      out += "$'";
      for (; i < name.size() && IsControl(static_cast<unsigned char>(name[i])); ++i)
        out += Escaped(static_cast<unsigned char>(name[i]));
      out += "'";
    } else {
      out += "'";
      for (; i < name.size() && !IsControl(static_cast<unsigned char>(name[i])); ++i)
        out += name[i] == '\'' ? std::string("'\\''") : std::string(1, name[i]);
      out += "'";
    }
  }
  return out;
}
