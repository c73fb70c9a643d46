/*
 * Lays a cue file's tracks over the file's bytes as consecutive extents with running disc
 * addresses. It stops at the first track that overruns the file or leaves a partial sector,
 * keeping the extents built so far and naming the fault in problem.
 */
#include "ImageLayout.h"

FileLayout LayOutFile(const CueFile& cue, int64_t fileSize, int64_t firstLba) {
  FileLayout layout;
  int64_t lba = firstLba;
  int64_t start = 0;
  int64_t startFrame = 0;
  for (size_t k = 0; k < cue.tracks.size(); ++k) {
    const CueTrack& t = cue.tracks[k];
    const int sectorSize = SectorSizeOf(t.kind);
    int64_t end = fileSize;
    if (k + 1 < cue.tracks.size()) {
      // A track ends where the next one's frames begin, in its own sector size: with the next
      // track at frame 100, a raw track from byte 0 ends at 100 * 2352 = 235200.
      end = start + (cue.tracks[k + 1].startFrame - startFrame) * sectorSize;
      startFrame = cue.tracks[k + 1].startFrame;
      if (end > fileSize) {
        layout.problem = "track " + std::to_string(cue.tracks[k + 1].number) + " starts past its end";
        break;
      }
    }
    if ((end - start) % sectorSize != 0) {
      layout.problem = "track " + std::to_string(t.number) + " (" + t.type + ") ends in " +
                       std::to_string((end - start) % sectorSize) + " bytes that are not a whole " +
                       std::to_string(sectorSize) + "-byte sector";
      break;
    }
    layout.extents.push_back({t.kind, start, (end - start) / sectorSize, lba, t.number});
    lba += (end - start) / sectorSize;
    start = end;
  }
  layout.nextLba = lba;
  return layout;
}
