#pragma once
// Disc images checked as the drive's sync detector will see them once written:
// every position of every data sector, over whole physical sectors.
#include <atomic>
#include <cstdint>
#include <string>

#include "results/ScanView.h"

enum class ImageOutcome {
  Clean,    // every data sector was checked and nothing was found
  Found,    // at least one sync signature
  Failed,   // something could not be read or checked (wins over Found)
  Interrupted,  // the stop flag ended the scan
};

// `path` is a cue sheet (by its .cue extension), a raw image (a whole number of
// 2352-byte sectors, each opening with a sync field) or a cooked image (a whole
// number of 2048-byte Mode 1 sectors). Result lines go to the view: a warning per
// find, at most 100 per image file, an OK line per clean image file, a line per
// audio track and per file or sheet that cannot be checked, and after a stop the
// line that says which image file it cut short and where.
// The bytes of image files checked are added to `bytesRead` (may be null).
// `workers` threads check each image file at once (0: for sectors that must be
// built, one per core up to four, else one; a stream is read by one); the lines
// are the same for any number.
ImageOutcome ScanImage(const std::string& path, ScanView& view, const std::atomic<bool>* stopRequested,
                       std::atomic<int64_t>* bytesRead = nullptr, int workers = 0);
