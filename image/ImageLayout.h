#pragma once
// Which sectors of an image file hold which track: the sheet's tracks laid over
// the file's bytes. Plain logic, no files.
#include <cstdint>
#include <string>
#include <vector>

#include "CueSheet.h"

// A run of sectors of one kind in one file.
struct Extent {
  TrackKind kind;
  int64_t offset;    // file offset of the first sector
  int64_t sectors;
  int64_t firstLba;  // counted from the image's first sector
  int track;         // 0 for an image without a sheet
};

struct FileLayout {
  std::vector<Extent> extents;  // in file order
  std::string problem;          // empty when the tracks fit the file
  int64_t nextLba = 0;          // the disc address after the file's last sector
};

// Each track runs from its first index to the next track's; the first also
// takes whatever comes before its index, so that no byte of the file is left
// out. `firstLba` is the disc address of the file's first sector: files follow
// one another on the disc.
FileLayout LayOutFile(const CueFile& cue, int64_t fileSize, int64_t firstLba);
