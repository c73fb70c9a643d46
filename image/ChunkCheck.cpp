#include "ChunkCheck.h"

#include <algorithm>
#include <cstring>

#include "SectorPlace.h"
#include "engine/FileScanner.h"
#include "engine/SectorBuilder.h"
#include "engine/SectorMatcher.h"
#include "engine/SignatureTable.h"
#include "results/ResultLines.h"

int64_t SectorsPerChunk(TrackKind kind) { return ChunkBytes / SectorSizeOf(kind); }

ChunkCheck CheckChunk(ImageReader& file, const std::string& path, const Extent& e, int64_t index,
                      uint8_t* buffer) {
  ChunkCheck out;
  if (e.kind == TrackKind::Audio) return out;
  const int sectorSize = SectorSizeOf(e.kind);
  const int64_t first = index * SectorsPerChunk(e.kind);
  int64_t n = std::min(SectorsPerChunk(e.kind), e.sectors - first);
  bool more = first + n < e.sectors;
  // A raw sector's run may reach into the next sector's sync field, which is
  // in the file when the next sector is of the same track.
  const int64_t want = n * sectorSize + (e.kind == TrackKind::Raw && more ? SyncLength : 0);
  const int64_t at = e.offset + first * sectorSize;
  const int64_t got = file.ReadAt(buffer, want, at);
  if (got == platform::StreamStopped) {
    out.end = ChunkCheck::End::Stopped;
    return out;
  }
  const bool streamEnds = file.IsStream() && got >= 0 && got < want;
  if (got != want && !streamEnds) {
    out.end = ChunkCheck::End::Unreadable;
    return out;
  }
  if (streamEnds) {
    // Its last sectors, and whatever is left of one more.
    n = std::min(n, got / sectorSize);
    more = false;
    out.end = ChunkCheck::End::StreamEnded;
    out.tail = got - n * sectorSize;
  }
  // Past this many the file's scan stops anyway.
  const size_t most = static_cast<size_t>(FindsPerFile) + 1;
  alignas(64) uint8_t built[RawSectorSize];
  int32_t positions[MaxRunsPerSector];
  for (int64_t i = 0; i < n && out.finds.size() < most; ++i) {
    const int64_t lba = e.firstLba + first + i;
    const uint8_t* data = buffer + i * sectorSize;
    const int64_t dataAt = at + i * sectorSize;
    const uint8_t* sector = built;
    // The end of a track, or of the image: the writer goes on with another
    // sector (the next track's pregap or the lead-out), which opens with a sync field.
    const uint8_t* following = SyncPattern;
    switch (e.kind) {
      case TrackKind::Raw:
        sector = data;
        if (i + 1 < n || more) following = data + sectorSize;
        // The drive loses its place at a sector without its sync field, as at a false one.
        if (std::memcmp(sector, SyncPattern, SyncLength) != 0) out.finds.push_back(MissingSyncResult(dataAt, path, lba));
        break;
      case TrackKind::Cooked:
        BuildMode1Sector(built, data, lba);
        break;
      case TrackKind::Mode2:
        WriteSyncField(built);
        WriteSectorHeader(built, lba, 2);
        std::memcpy(built + Mode1DataAt, data, static_cast<size_t>(sectorSize));
        break;
      case TrackKind::Audio:
        break;
    }
    const int found = FindSyncRuns(sector, following, positions);
    for (int k = 0; k < found && out.finds.size() < most; ++k) {
      const int q = positions[k];
      // A run that starts in bytes that are only on the disc is given the
      // offset of the sector's data in the file.
      int64_t position = dataAt + q;
      if (e.kind == TrackKind::Cooked)
        position = q >= Mode1DataAt && q < Mode1EdcAt ? dataAt + q - Mode1DataAt : dataAt;
      else if (e.kind == TrackKind::Mode2)
        position = q >= Mode1DataAt ? dataAt + q - Mode1DataAt : dataAt;
      const SectorPlace place = PlaceOf(sector, q);
      // The mode number is that of the sector's layout; the text says which.
      out.finds.push_back(ImageSignatureResult(position, path, place.mode == 2 ? Mode2XA : Mode1, place.modeName,
                                               lba, q, place.area));
    }
  }
  out.bytes = n * sectorSize;
  return out;
}
