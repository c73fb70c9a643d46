/*
 * Forwards one file's finds to the result lines up to a cap, and passes on only progress changes.
 */
#include "ScanFolder.h"

int32_t TSigFoundInFile::SigFound(const std::string& fileName, int64_t position, int32_t mode) {
  // The cap advances even when no lines are attached.
  const FindCap::Say say = cap_.Next();
  if (lines_ == nullptr) return 0;
  if (say == FindCap::Say::TooMany) lines_->AddResult(TooManySignaturesResult(fileName));
  if (say != FindCap::Say::Find) return 0;
  lines_->AddResult(SignatureResult(position, fileName, mode));
  return 1;
}

void TFileProgress::FileProgress(int32_t percent) {
  // Repeated percentages never reach the gauge.
  if (gauge_ == nullptr || percent == shown_) return;
  shown_ = percent;
  gauge_->SetProgress(percent);
}

void TFileProgress::StreamProgress(int64_t bytes) {
  if (gauge_ != nullptr) gauge_->ShowBytesRead(bytes);
}
