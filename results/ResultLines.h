#pragma once
// The results a scan produces, and the one place that turns each into the line
// a person reads: the window's list, the log file and veltrane-scan's text output.
#include <cstdint>
#include <optional>
#include <string>

#include "ScanResult.h"

// A file's finds are listed up to this many; the next one gives a summary line
// and ends the file's scan.
inline constexpr int32_t FindsPerFile = 100;

// Counts a file's finds against the cap and says what each one gives.
class FindCap {
 public:
  enum class Say { Find, TooMany, Nothing };
  Say Next() {
    ++count_;
    return count_ <= FindsPerFile ? Say::Find : count_ == FindsPerFile + 1 ? Say::TooMany : Say::Nothing;
  }
  int32_t Count() const { return count_; }
  bool Reached() const { return count_ > FindsPerFile; }

 private:
  int32_t count_ = 0;
};

ScanResult SignatureResult(int64_t position, const std::string& path, int32_t mode);
// A find in a disc image: `modeName` is the sector's mode and form ("Mode 2 Form 1").
ScanResult ImageSignatureResult(int64_t position, const std::string& path, int32_t mode,
                                std::string modeName, int64_t lba, int32_t sectorByte, std::string area);
// A raw sector at file offset `position` without its sync field: the drive loses
// its place there as at a false one, so it counts as a find.
ScanResult MissingSyncResult(int64_t position, const std::string& path, int64_t lba);
ScanResult TooManySignaturesResult(const std::string& path);
ScanResult OkResult(const std::string& path);
// `reason`, where known, says why it cannot be read.
ScanResult UnreadableFileResult(const std::string& path, std::string reason = {});
ScanResult UnreadableFolderResult(const std::string& folder);
ScanResult NotCheckedResult(const std::string& sheet, int32_t track);
ScanResult UnreadableImageResult(const std::string& path, std::string reason);
ScanResult BadSheetResult(const std::string& sheet, int32_t line, std::string reason);
// A list of paths (`--files-from`) that could not be read to its end.
ScanResult UnreadableListResult(const std::string& asGiven, std::string reason);
ScanResult MissingResult(const std::string& asGiven, const std::string& reason = {});
// `inHand`: the file whose scan was cut short, empty when the scan stopped between
// files; `at`: the offset in it from which nothing was checked, when known.
ScanResult StoppedResult(const std::string& inHand, int64_t at = -1);

// How a file's scan ended, as the file scanner reports it (its results:
// ReachedEnd, OpenOrReadFailed, Stopped, or the offset of the find it stopped at),
// turned into the file's own line: OK when it was read to its end without a
// find, unreadable when it could not be read. Nothing when its finds speak for
// it or it was stopped, since then it was neither.
std::optional<ScanResult> FileVerdict(int64_t scanEnd, int32_t finds, const std::string& path);

// The line a person reads. The path goes in as data, never as a format: a name
// holding "%s" stays as it is.
std::string ResultLine(const ScanResult& result);
