#pragma once
// One chunk of an extent's sectors, read and checked on its own: what it holds,
// in order, for the scan to report. Chunks are checked apart so that several
// cores can check one image, each chunk staying in the cache of the core that
// read it.
#include <cstdint>
#include <string>
#include <vector>

#include "ImageLayout.h"
#include "ImageReader.h"
#include "results/ScanResult.h"

// Small enough to stay in the second-level cache, so that the sector code finds
// there what the read has just copied, as the file scanner's chunks do.
inline constexpr int64_t ChunkBytes = 256 << 10;
// What a chunk's buffer holds: a chunk and the 12 bytes behind it, rounded up.
inline constexpr int64_t ChunkBufferBytes = ChunkBytes + 64;

struct ChunkCheck {
  enum class End {
    Whole,        // every sector of the chunk was checked
    StreamEnded,  // a stream ended within it: its last whole sectors were checked
    Unreadable,   // it could not be read; nothing of it was checked
    Stopped,      // the stop flag was set before it was read
  };
  End end = End::Whole;
  // Finds and sectors without their sync field, in order; no more than a file
  // may report and the one after, which stops the file.
  std::vector<ScanResult> finds;
  int64_t bytes = 0;  // of the sectors checked
  int64_t tail = 0;   // of a stream that ended: bytes after its last whole sector
};

int64_t SectorsPerChunk(TrackKind kind);

// Chunk `index` of extent `e` of the image file `path`, read into `buffer`
// (ChunkBufferBytes, aligned to 64). An audio extent holds nothing to check.
ChunkCheck CheckChunk(ImageReader& file, const std::string& path, const Extent& e, int64_t index,
                      uint8_t* buffer);
