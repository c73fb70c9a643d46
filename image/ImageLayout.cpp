#include "ImageLayout.h"

namespace {

// The first address a writer can give a sector: the first track's pregap
// starts 150 sectors (two seconds) before address 0.
constexpr int64_t FirstAddress = -150;

}  // namespace

FileLayout LayOutFile(const CueFile& cue, int64_t fileSize, int64_t firstLba) {
  FileLayout layout;
  int64_t lba = firstLba;
  int64_t start = 0;
  int64_t startFrame = 0;
  for (size_t k = 0; k < cue.tracks.size(); ++k) {
    const CueTrack& t = cue.tracks[k];
    const int sectorSize = SectorSizeOf(t.kind);
    const std::string name = "track " + std::to_string(t.number) + " (" + t.type + ")";
    int64_t end = fileSize;
    if (k + 1 < cue.tracks.size()) {
      end = start + (cue.tracks[k + 1].startFrame - startFrame) * sectorSize;
      startFrame = cue.tracks[k + 1].startFrame;
      if (end > fileSize) {
        layout.problem = "track " + std::to_string(cue.tracks[k + 1].number) + " starts past its end";
        break;
      }
    }
    if ((end - start) % sectorSize != 0) {
      layout.problem = name + " ends in " + std::to_string((end - start) % sectorSize) +
                       " bytes that are not a whole " + std::to_string(sectorSize) + "-byte sector";
      break;
    }
    const int64_t sectors = (end - start) / sectorSize;
    lba += t.pregap;
    if (t.kind != TrackKind::Audio && sectors == 0) {
      layout.problem = name + " holds no sector";
      break;
    }
    // Such sectors get their header from the address, which has none there.
    if (t.kind != TrackKind::Audio && t.kind != TrackKind::Raw && lba < FirstAddress) {
      layout.problem = name + " would start at address " + std::to_string(lba) + ", before the disc's first, " +
                       std::to_string(FirstAddress);
      break;
    }
    layout.extents.push_back({t.kind, start, sectors, lba, t.number});
    lba += sectors + t.postgap;
    start = end;
  }
  layout.nextLba = lba;
  return layout;
}

int64_t FirstFileLba(const CueSheet& sheet) {
  if (sheet.files.empty() || sheet.files.front().tracks.empty()) return 0;
  const CueTrack& first = sheet.files.front().tracks.front();
  return -(first.pregap + first.index01);
}
