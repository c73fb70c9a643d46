#include "PathRules.h"

#include "platform/Folder.h"

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsSeparator(char c, PathSyntax syntax) { return c == '/' || (syntax.windows && c == '\\'); }

char SeparatorOf(PathSyntax syntax) { return syntax.windows ? '\\' : '/'; }

// 0x81 leads in each double-byte code page known here.
bool HasLeadBytes(PathSyntax syntax) {
  return syntax.windows && IsLeadByte(syntax.codePage, 0x81);
}

// Bytes in the character at `at`. A lead byte at the very end stands alone.
size_t CharLength(std::string_view path, size_t at, PathSyntax syntax) {
  return HasLeadBytes(syntax) && at + 1 < path.size() &&
                 IsLeadByte(syntax.codePage, static_cast<unsigned char>(path[at]))
             ? 2
             : 1;
}

// The first separator at or after `from`, which starts a character; else the size.
size_t NextSeparator(std::string_view path, size_t from, PathSyntax syntax) {
  for (size_t at = from; at < path.size();) {
    const size_t length = CharLength(path, at, syntax);
    if (length == 1 && IsSeparator(path[at], syntax)) return at;
    at += length;
  }
  return path.size();
}

// The last character when it is a single byte (a separator can only be one), else 0.
char LastSingleByte(std::string_view path, PathSyntax syntax) {
  if (path.empty()) return 0;
  // Without lead bytes every byte is a character; with them only a walk from the
  // start tells a trail byte from a character of its own.
  if (!HasLeadBytes(syntax)) return path.back();
  size_t at = 0, length = CharLength(path, 0, syntax);
  while (at + length < path.size()) {
    at += length;
    length = CharLength(path, at, syntax);
  }
  return length == 1 ? path[at] : 0;
}

struct Cut {
  size_t at = npos;   // the last separator or drive colon
  bool keep = false;  // whether the folder part keeps it
};

Cut LastCut(std::string_view path, PathSyntax syntax) {
  Cut cut;
  bool afterDelimiter = true;  // so that a separator in front is kept as the root
  for (size_t at = 0, length = 0; at < path.size(); at += length) {
    length = CharLength(path, at, syntax);
    const char c = path[at];
    const bool colon = syntax.windows && c == ':';
    const bool delimiter = length == 1 && (colon || IsSeparator(c, syntax));
    if (delimiter) cut = {at, colon || afterDelimiter};
    afterDelimiter = delimiter;
  }
  return cut;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "D:" in front.
bool HasDrive(std::string_view path) {
  return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':';
}

// "\\?\" (no parsing by the system) or "\\.\" (a device).
bool HasDevicePrefix(std::string_view path, PathSyntax syntax) {
  return path.size() >= 4 && IsSeparator(path[0], syntax) && IsSeparator(path[1], syntax) &&
         (path[2] == '?' || path[2] == '.') && IsSeparator(path[3], syntax);
}

bool StartsWithTwoSeparators(std::string_view path, PathSyntax syntax) {
  return path.size() >= 2 && IsSeparator(path[0], syntax) && IsSeparator(path[1], syntax);
}

// The drive letter a Windows path is on, or 0.
char DriveOf(std::string_view path, PathSyntax syntax) {
  if (HasDrive(path)) return AsciiUpper(path[0]);
  if (HasDevicePrefix(path, syntax) && HasDrive(path.substr(4))) return AsciiUpper(path[4]);
  return 0;
}

bool IsUncWord(std::string_view step) {
  return step.size() == 3 && AsciiUpper(step[0]) == 'U' && AsciiUpper(step[1]) == 'N' &&
         AsciiUpper(step[2]) == 'C';
}

// The bytes of a Windows path's root, without the separator after it: "D:",
// "\\server\share", "\\?\D:", "\\?\UNC\server\share"; 0 when it has none.
size_t RootLength(std::string_view path, PathSyntax syntax) {
  if (HasDrive(path)) return 2;
  if (!StartsWithTwoSeparators(path, syntax)) return 0;
  size_t at = 2;
  if (HasDevicePrefix(path, syntax)) {
    const size_t end = NextSeparator(path, 4, syntax);
    if (!IsUncWord(path.substr(4, end - 4)) || end == path.size()) return end;
    at = end + 1;
  }
  const size_t server = NextSeparator(path, at, syntax);
  return server == path.size() ? server : NextSeparator(path, server + 1, syntax);
}

}  // namespace

bool IsLeadByte(unsigned codePage, unsigned char byte) {
  switch (codePage) {
    case 932:  // Shift-JIS
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:  // GBK
    case 949:  // Unified Hangul
    case 950:  // Big5
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

std::string FolderPart(std::string_view path, PathSyntax syntax) {
  const Cut cut = LastCut(path, syntax);
  if (cut.at == npos) return {};
  return std::string(path.substr(0, cut.keep ? cut.at + 1 : cut.at));
}

std::string MaskPart(std::string_view path, PathSyntax syntax) {
  const Cut cut = LastCut(path, syntax);
  return std::string(cut.at == npos ? path : path.substr(cut.at + 1));
}

std::string FolderMaskPath(std::string_view folder, PathSyntax syntax) {
  std::string path(folder);
  if (!IsSeparator(LastSingleByte(path, syntax), syntax)) path += SeparatorOf(syntax);
  return path + '*';
}

std::string JoinPath(std::string_view folder, std::string_view name, PathSyntax syntax) {
  std::string path(folder);
  const char last = LastSingleByte(folder, syntax);
  // "D:" + "x" stays on drive D's current folder, as "D:x" does.
  if (!folder.empty() && !IsSeparator(last, syntax) && !(syntax.windows && last == ':'))
    path += SeparatorOf(syntax);
  return path.append(name);
}

bool IsAbsolutePath(std::string_view path, PathSyntax syntax) {
  if (!syntax.windows) return !path.empty() && path.front() == '/';
  return StartsWithTwoSeparators(path, syntax) ||
         (HasDrive(path) && path.size() > 2 && IsSeparator(path[2], syntax));
}

std::string AbsolutePath(std::string_view path, std::string_view base, PathSyntax syntax) {
  if (IsAbsolutePath(path, syntax)) return std::string(path);
  if (path.empty()) return std::string(base);
  if (!syntax.windows) {
    std::string joined(base);
    if (joined.empty() || joined.back() != '/') joined += '/';
    return joined.append(path);
  }
  if (IsSeparator(path.front(), syntax)) {
    const size_t root = RootLength(base, syntax);
    return root == 0 ? std::string(path) : std::string(base.substr(0, root)).append(path);
  }
  if (HasDrive(path)) {
    if (DriveOf(base, syntax) != AsciiUpper(path[0])) return std::string(path);
    return path.size() == 2 ? std::string(base) : JoinPath(base, path.substr(2), syntax);
  }
  return JoinPath(base, path, syntax);
}

std::string ResolvedPath(const std::string& path, const std::string& base) {
  if (IsAbsolutePath(path)) return path;
  const std::string full = base.empty() ? path : AbsolutePath(path, base);
  return IsAbsolutePath(full) ? full : platform::FullPath(full);
}

std::string CleanPath(std::string_view path, PathSyntax syntax) {
  const char separator = SeparatorOf(syntax);
  std::string out;
  size_t at = 0;
  if (syntax.windows && HasDevicePrefix(path, syntax)) {
    // Its '?' or '.' is no step of the path.
    out = {separator, separator, path[2], separator};
    at = 4;
  } else if (syntax.windows && StartsWithTwoSeparators(path, syntax)) {
    out = {separator, separator};
    at = 2;
  } else {
    if (syntax.windows && HasDrive(path)) {
      out.append(path.substr(0, 2));
      at = 2;
    }
    if (at < path.size() && IsSeparator(path[at], syntax)) {
      out.push_back(separator);
      ++at;
    }
  }
  // Not out.back(): a step may end in a double-byte character whose second byte is 0x5C.
  bool stepBefore = false;
  while (at <= path.size()) {
    const size_t end = NextSeparator(path, at, syntax);
    const std::string_view step = path.substr(at, end - at);
    if (!step.empty() && step != ".") {
      if (stepBefore) out += separator;
      // "c:x" in front would name drive C: ".\c:x" is a name with a colon in it.
      else if (syntax.windows && out.empty() && HasDrive(step)) out = {'.', separator};
      out += step;
      stepBefore = true;
    }
    at = end + 1;
  }
  if (out.empty() && !path.empty()) out.push_back('.');
  return out;
}
