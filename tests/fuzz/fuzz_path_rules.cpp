// Arbitrary bytes through the path rules of both systems and the mask matcher: no
// crash, no read out of bounds, the split and the cleaning hold together, and the
// matcher agrees with a plain table-driven matcher.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/PathRules.h"
#include "platform/Wildcard.h"

namespace {

bool TableMatch(const std::string& name, const std::string& mask) {
  // can[i][j]: name[i..] matches mask[j..]
  std::vector<std::vector<char>> can(name.size() + 1, std::vector<char>(mask.size() + 1, 0));
  can[name.size()][mask.size()] = 1;
  for (size_t i = name.size() + 1; i-- > 0;) {
    for (size_t j = mask.size(); j-- > 0;) {
      if (mask[j] == '*')
        can[i][j] = can[i][j + 1] || (i < name.size() && can[i + 1][j]);
      else
        can[i][j] = i < name.size() && (mask[j] == '?' || mask[j] == name[i]) && can[i + 1][j + 1];
    }
  }
  return can[0][0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  const std::string data(reinterpret_cast<const char*>(input), size);
  const std::string folder = FolderPart(data, PosixPaths);
  const std::string mask = MaskPart(data, PosixPaths);
  // The two parts always come from the path itself.
  if (folder.size() + mask.size() > data.size()) std::abort();
  if (data.compare(0, folder.size(), folder) != 0) std::abort();
  if (data.compare(data.size() - mask.size(), mask.size(), mask) != 0) std::abort();
  if (mask.find('/') != std::string::npos) std::abort();
  if (JoinPath(folder, mask, PosixPaths) != data) std::abort();
  (void)FolderMaskPath(folder, PosixPaths);
  const std::string clean = CleanPath(data, PosixPaths);
  if (CleanPath(clean, PosixPaths) != clean) std::abort();

  // The Windows rules, where the second byte of a Shift-JIS character may be 0x5C.
  for (const PathSyntax syntax : {WindowsPaths(65001), WindowsPaths(932)}) {
    const std::string f = FolderPart(data, syntax);
    const std::string m = MaskPart(data, syntax);
    if (f.size() + m.size() > data.size()) std::abort();
    if (data.compare(0, f.size(), f) != 0) std::abort();
    if (data.compare(data.size() - m.size(), m.size(), m) != 0) std::abort();
    // The mask starts a character, and holds no separator or colon of its own.
    if (MaskPart(m, syntax) != m) std::abort();
    // Only '/' comes back as '\'.
    if (data.find('/') == std::string::npos && JoinPath(f, m, syntax) != data) std::abort();
    const std::string c = CleanPath(data, syntax);
    if (CleanPath(c, syntax) != c) std::abort();
    (void)FolderMaskPath(f, syntax);
    (void)AbsolutePath(data, m, syntax);
  }

  // The folder part keeps its last '/' only as the root or after another '/'.
  if (folder.size() > 1 && folder.back() == '/' && folder[folder.size() - 2] != '/') std::abort();

  // Any bytes as a name and a mask, at any length: the matcher must stay in bounds.
  // A name always matches itself, wildcards included ("Select file" relies on it).
  const size_t cut = data.find('\0');
  const std::string name = cut == std::string::npos ? mask : data.substr(0, cut);
  const std::string pattern = cut == std::string::npos ? data : data.substr(cut + 1);
  const bool matched = platform::MatchesWildcard(name, pattern);
  if (!platform::MatchesWildcard(name, name) || !platform::MatchesWildcard(pattern, pattern)) std::abort();
  // Against the plain matcher only where its table stays small.
  if (name.size() * pattern.size() < 100000 && matched != TableMatch(name, pattern)) std::abort();
  return 0;
}
