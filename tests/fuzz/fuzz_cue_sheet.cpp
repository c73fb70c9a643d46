// Arbitrary text through the cue sheet reader, and every sheet it takes laid over
// files of a few sizes: no crash, no hang, and a layout never reaches outside
// its file nor leaves a byte of it out.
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
  int64_t lba = 0;
  for (const CueFile& cue : parse.sheet.files) {
    if (cue.tracks.empty()) std::abort();
    for (const int64_t fileSize : {int64_t{0}, int64_t{2352} * 7, int64_t{2048} * 300 + 5, int64_t{1} << 40}) {
      const FileLayout layout = LayOutFile(cue, fileSize, lba);
      int64_t end = 0;
      int64_t next = lba;
      for (const Extent& e : layout.extents) {
        if (e.offset != end || e.sectors < 0 || e.firstLba != next) std::abort();
        end = e.offset + e.sectors * SectorSizeOf(e.kind);
        next = e.firstLba + e.sectors;
        if (end > fileSize) std::abort();
      }
      if (layout.nextLba != next) std::abort();
      // A layout that fits covers the whole file.
      if (layout.problem.empty() && (layout.extents.size() != cue.tracks.size() || end != fileSize)) std::abort();
    }
    lba += 1;
  }
  return 0;
}
