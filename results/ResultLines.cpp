/*
 * Builds ScanResult values and renders them as the English lines people read. Each factory sets
 * the kind and only the fields that kind uses. The rest keep their defaults (offset and lba -1,
 * numbers 0, text empty), and ResultLine reads just the fields of each kind. IsFailure and IsFind
 * sort results for totals, and FileVerdict decides whether a scanned file gets an OK or unreadable
 * line of its own.
 */
#include "ResultLines.h"

#include "engine/FileScanner.h"
#include "engine/SignatureTable.h"

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// lba stays -1 except for a disc-image find, so -1 selects the plain form, which comes from the
// mode alone: Mode1 gives "Mode 1" and any other mode "Mode 2/ XA". An image find instead gives
// modeName, then for example ", LBA 16, sector byte 24 (" and its area.
std::string ModeText(const ScanResult& r) {
  if (r.lba < 0) return r.mode == Mode1 ? "Mode 1" : "Mode 2/ XA";
  return r.modeName + ", LBA " + std::to_string(r.lba) + ", sector byte " + std::to_string(r.sectorByte) + " (" +
         r.area + ")";
}

}  // namespace

// Missing, Stop, NotChecked and the three find kinds are not failures here.
bool IsFailure(const ScanResult& result) {
  using Kind = ScanResult::Kind;
  return result.kind == Kind::UnreadableFile || result.kind == Kind::UnreadableFolder ||
         result.kind == Kind::UnreadableImage || result.kind == Kind::BadSheet ||
         result.kind == Kind::UnreadableList;
}

bool IsFind(const ScanResult& result) {
  return result.kind == ScanResult::Kind::Signature || result.kind == ScanResult::Kind::MissingSync ||
         result.kind == ScanResult::Kind::TooMany;
}

ScanResult SignatureResult(int64_t position, const std::string& path, int32_t mode) {
  ScanResult r;
  r.kind = ScanResult::Kind::Signature;
  r.path = path;
  r.offset = position;
  r.mode = mode;
  return r;
}

// Starts from SignatureResult, so path, offset and mode are set the same way as for a find in a
// plain file.
ScanResult ImageSignatureResult(int64_t position, const std::string& path, int32_t mode, std::string modeName,
                                int64_t lba, int32_t sectorByte, std::string area) {
  ScanResult r = SignatureResult(position, path, mode);
  r.modeName = std::move(modeName);
  r.lba = lba;
  r.sectorByte = sectorByte;
  r.area = std::move(area);
  return r;
}

ScanResult MissingSyncResult(int64_t position, const std::string& path, int64_t lba) {
  ScanResult r;
  r.kind = ScanResult::Kind::MissingSync;
  r.path = path;
  r.offset = position;
  r.lba = lba;
  return r;
}

namespace {
ScanResult PathResult(ScanResult::Kind kind, const std::string& path) {
  ScanResult r;
  r.kind = kind;
  r.path = path;
  return r;
}
}  // namespace

ScanResult TooManySignaturesResult(const std::string& path) { return PathResult(ScanResult::Kind::TooMany, path); }
ScanResult OkResult(const std::string& path) { return PathResult(ScanResult::Kind::Ok, path); }
ScanResult UnreadableFileResult(const std::string& path, std::string reason) {
  ScanResult r = PathResult(ScanResult::Kind::UnreadableFile, path);
  r.reason = std::move(reason);
  return r;
}
ScanResult UnreadableFolderResult(const std::string& folder) {
  return PathResult(ScanResult::Kind::UnreadableFolder, folder);
}
ScanResult MissingResult(const std::string& asGiven, const std::string& reason) {
  ScanResult result = PathResult(ScanResult::Kind::Missing, asGiven);
  result.reason = reason;
  return result;
}
// With no file in hand there is no offset to give, so an empty inHand forces -1 whatever `at` is.
ScanResult StoppedResult(const std::string& inHand, int64_t at) {
  ScanResult r = PathResult(ScanResult::Kind::Stop, inHand);
  r.offset = inHand.empty() ? -1 : at;
  return r;
}

ScanResult UnreadableListResult(const std::string& asGiven, std::string reason) {
  ScanResult r = PathResult(ScanResult::Kind::UnreadableList, asGiven);
  r.reason = std::move(reason);
  return r;
}

ScanResult NotCheckedResult(const std::string& sheet, int32_t track) {
  ScanResult r = PathResult(ScanResult::Kind::NotChecked, sheet);
  r.track = track;
  return r;
}

ScanResult UnreadableImageResult(const std::string& path, std::string reason) {
  ScanResult r = PathResult(ScanResult::Kind::UnreadableImage, path);
  r.reason = std::move(reason);
  return r;
}

ScanResult BadSheetResult(const std::string& sheet, int32_t line, std::string reason) {
  ScanResult r = PathResult(ScanResult::Kind::BadSheet, sheet);
  r.sheetLine = line;
  r.reason = std::move(reason);
  return r;
}

// Only two outcomes give a line: a failed open or read, and a read to the end with no find.
// Example: ReachedEnd with 3 finds returns nothing, because its three find lines stand for the
// file; a stop or a find offset also returns nothing.
std::optional<ScanResult> FileVerdict(int64_t scanEnd, int32_t finds, const std::string& path) {
  if (scanEnd == OpenOrReadFailed) return UnreadableFileResult(path);
  if (scanEnd == ReachedEnd && finds == 0) return OkResult(path);
  return std::nullopt;
}

std::string ResultLine(const ScanResult& r) {
  using Kind = ScanResult::Kind;
  switch (r.kind) {
    case Kind::Signature:
      return "Warning! Sync signature was found at position " + std::to_string(r.offset) + "  in file " +
             Quoted(r.path) + ". Mode: " + ModeText(r);
    case Kind::MissingSync:
      return "Warning! A sector without its sync field was found at position " + std::to_string(r.offset) +
             "  in file " + Quoted(r.path) + ". LBA " + std::to_string(r.lba);
    case Kind::TooMany:
      // With FindsPerFile at 100 this reads "More than 100 sync signatures...", and FindCap gives
      // it only on the 101st find.
      return "Warning! More than " + std::to_string(FindsPerFile) + " sync signatures was found in file " +
             Quoted(r.path) + ".";
    case Kind::Ok:
      return "File " + Quoted(r.path) + ": OK";
    case Kind::UnreadableFile:
      // reason stays empty unless one was given, and then no colon is added.
      return "Couldn't open or read file " + Quoted(r.path) + (r.reason.empty() ? "" : ": " + r.reason);
    case Kind::UnreadableFolder:
      return "Couldn't open folder " + Quoted(r.path);
    case Kind::NotChecked:
      return "Track " + std::to_string(r.track) + " of " + Quoted(r.path) + " is audio: not checked";
    case Kind::UnreadableImage:
      return "Couldn't check file " + Quoted(r.path) + ": " + r.reason;
    case Kind::BadSheet:
      return "Couldn't read cue sheet " + Quoted(r.path) + ": " +
             (r.sheetLine > 0 ? "line " + std::to_string(r.sheetLine) + ": " : "") + r.reason;
    case Kind::UnreadableList:
      return "Couldn't read the list " + Quoted(r.path) + " to its end: " + r.reason;
    case Kind::Missing:
      return "No such file or directory: " + Quoted(r.path);
    case Kind::Stop:
      if (r.path.empty()) return "Scan stopped";
      // An offset of -1, the default of StoppedResult, drops the position clause.
      return "Scan stopped before " + Quoted(r.path) + " was checked to its end" +
             (r.offset >= 0 ? ", at position " + std::to_string(r.offset) : "");
  }
  // Reached only for a kind value outside the enumerators above, and the line is then empty.
  return {};
}
