/*
 * Builds a scan's result lines, one per outcome, and wraps each in a ScanResult with its kind and
 * file name, plus the position and mode for a signature. TSigFoundInFile counts the finds in one
 * file and adds a line for each of the first 100. Beyond that it adds the summary line instead and
 * returns 0. TFileProgress hands the gauge only changed percentages.
 */
#include <string>

#include "ScanFolder.h"

// The file name goes in as data, never as a format: a name holding "%s" stays as it is.
std::string SignatureLine(int64_t position, const std::string& fileName, const std::string& modeText) {
  return "Warning! Sync signature was found at position " + std::to_string(position) +
         "  in file \"" + fileName + "\". Mode: " + modeText;
}

std::string SignatureLine(int64_t position, const std::string& fileName, int32_t mode) {
  // Any mode other than Mode1 is labelled "Mode 2/ XA".
  return SignatureLine(position, fileName, mode == Mode1 ? "Mode 1" : "Mode 2/ XA");
}

std::string TooManySignaturesLine(const std::string& fileName) {
  return "Warning! More than 100 sync signatures was found in file \"" + fileName + "\".";
}

std::string OkLine(const std::string& fileName) { return "File \"" + fileName + "\": OK"; }

std::string UnreadableFileLine(const std::string& fileName) {
  return "Couldn't open or read file \"" + fileName + "\"";
}

std::string UnreadableFolderLine(const std::string& folder) {
  return "Couldn't open folder \"" + folder + "\"";
}

ScanResult SignatureResult(int64_t position, const std::string& fileName, int32_t mode) {
  return {ScanResult::Kind::Signature, fileName, position, mode, SignatureLine(position, fileName, mode), -1, -1, {}};
}
ScanResult TooManySignaturesResult(const std::string& fileName) {
  return {ScanResult::Kind::TooMany, fileName, -1, 0, TooManySignaturesLine(fileName), -1, -1, {}};
}
ScanResult OkResult(const std::string& fileName) {
  return {ScanResult::Kind::Ok, fileName, -1, 0, OkLine(fileName), -1, -1, {}};
}
ScanResult UnreadableFileResult(const std::string& fileName) {
  return {ScanResult::Kind::UnreadableFile, fileName, -1, 0, UnreadableFileLine(fileName), -1, -1, {}};
}
ScanResult UnreadableFolderResult(const std::string& folder) {
  return {ScanResult::Kind::UnreadableFolder, folder, -1, 0, UnreadableFolderLine(folder), -1, -1, {}};
}

std::string StoppedLine(const std::string& inHand) {
  return inHand.empty() ? "Scan stopped" : "Scan stopped before \"" + inHand + "\" was checked to its end";
}

int32_t TSigFoundInFile::SigFound(const std::string& fileName, int64_t position, int32_t mode) {
  ++count_;
  // With no view, each find is still counted, but no line is added and 0 is returned.
  if (lines_ == nullptr) return 0;
  // The 100th find gets its own line and returns 1; the 101st gets the summary line and returns 0.
  if (count_ > 100) {
    lines_->AddResult(TooManySignaturesResult(fileName));
    return 0;
  }
  lines_->AddResult(SignatureResult(position, fileName, mode));
  return 1;
}

void TFileProgress::FileProgress(int32_t percent) {
  // shown_ starts at -1, so the first report, even 0, reaches the gauge; a repeat of the same
  // percentage is dropped.
  if (gauge_ == nullptr || percent == shown_) return;
  shown_ = percent;
  gauge_->SetProgress(percent);
}
