#pragma once
// Reads an ISO 9660 volume's descriptors and directory trees into an IsoMap. It
// trusts nothing it reads: every directory is walked once (a loop of directories
// ends), all directories together may not have more sectors than the image,
// every read is of a whole sector the image holds, and the entries are counted
// against a fixed limit, so that a hostile image costs bounded time and memory.
#include <cstdint>
#include <string>

#include "IsoMap.h"
#include "SectorSource.h"

namespace iso9660 {

struct VolumeLimits {
  // Sectors the image holds from the volume's start: no directory may need more.
  int64_t imageSectors = 0;
  // Directory entries taken, over all the volume's trees.
  int64_t maxEntries = 2'000'000;
};

struct VolumeMap {
  enum class State {
    NotIso,   // no ISO 9660 descriptor where the volume would start (UDF only, or no file system)
    Damaged,  // `problem` says what
    Read,
  };
  State state = State::NotIso;
  std::string problem;
  IsoMap map;
};

// The volume whose system area starts at disc address `start`. Names follow one
// rule: Rock Ridge where the volume has it, else Joliet, else the plain ISO 9660
// names. Hard links are the names of one extent; the first in the walk, which
// lists a directory's entries in their order before it enters its
// subdirectories, keeps it.
VolumeMap ReadVolume(SectorSource& source, int64_t start, const VolumeLimits& limits);

}  // namespace iso9660
