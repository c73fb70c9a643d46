/*
 * Builds the result lines that tests expect by passing each kind of result through ResultLine, the
 * formatter the views print with. Tests therefore compare against printed text without keeping
 * their own copy of it.
 */
#pragma once
// The result lines the tests expect, by the same texts the views print.
#include <cstdint>
#include <string>

#include "engine/SignatureTable.h"
#include "results/ResultLines.h"

namespace testing_support {

inline std::string SignatureLine(int64_t position, const std::string& path, int32_t mode) {
  return ResultLine(SignatureResult(position, path, mode));
}
inline std::string TooManySignaturesLine(const std::string& path) { return ResultLine(TooManySignaturesResult(path)); }
inline std::string OkLine(const std::string& path) { return ResultLine(OkResult(path)); }
inline std::string UnreadableFileLine(const std::string& path) { return ResultLine(UnreadableFileResult(path)); }
inline std::string UnreadableFolderLine(const std::string& path) { return ResultLine(UnreadableFolderResult(path)); }
// inHand is the path that was being scanned when the stop came.
inline std::string StoppedLine(const std::string& inHand) { return ResultLine(StoppedResult(inHand)); }

}  // namespace testing_support
