// Arbitrary text through the cue sheet reader, and every sheet it takes laid over
// files of a few sizes: no crash, no hang, only sheets that describe a disc, and a
// layout never reaches outside its file, leaves a byte of it out, or gives a data
// track no sector.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/CueSheet.h"
#include "image/ImageLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  const std::string text(reinterpret_cast<const char*>(input), size);
  const CueParse parse = ParseCueSheet(text);
  if (!parse.ok) {
    if (parse.error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (parse.sheet.files.empty()) std::abort();
  // What the reader promises of a sheet it takes.
  int lastTrack = 0;
  for (const CueFile& cue : parse.sheet.files) {
    if (cue.name.find('\0') != std::string::npos) std::abort();
    for (size_t k = 0; k < cue.tracks.size(); ++k) {
      const CueTrack& t = cue.tracks[k];
      if (t.number <= lastTrack || t.number > 99 || t.startFrame < 0 || t.index01 < t.startFrame) std::abort();
      if (k > 0 && t.startFrame < cue.tracks[k - 1].index01) std::abort();
      lastTrack = t.number;
    }
  }
  int64_t lba = FirstFileLba(parse.sheet);
  for (const CueFile& cue : parse.sheet.files) {
    if (cue.tracks.empty()) std::abort();
    for (const int64_t fileSize : {int64_t{0}, int64_t{2352} * 7, int64_t{2048} * 300 + 5, int64_t{1} << 40}) {
      const FileLayout layout = LayOutFile(cue, fileSize, lba);
      int64_t end = 0;
      int64_t next = lba;
      size_t k = 0;
      for (const Extent& e : layout.extents) {
        const CueTrack& t = cue.tracks[k++];
        if (e.track != t.number || e.offset != end || e.sectors < 0 || e.firstLba != next + t.pregap) std::abort();
        // A data track with no sector would pass for checked.
        if (e.kind != TrackKind::Audio && e.sectors == 0) std::abort();
        end = e.offset + e.sectors * SectorSizeOf(e.kind);
        next = e.firstLba + e.sectors + t.postgap;
        if (end > fileSize) std::abort();
      }
      // A layout that fits covers the whole file.
      if (layout.problem.empty() &&
          (layout.extents.size() != cue.tracks.size() || end != fileSize || layout.nextLba != next))
        std::abort();
    }
    lba += 1;
  }
  return 0;
}
