#pragma once
// Names, in each find of a disc image, the file of the image's own ISO 9660 file
// system whose sector it is, and the offset in that file; or what the sector is
// when no file holds it. The directory is read the first time a find needs it,
// from the image file the scan holds open.
#include <cstdint>
#include <memory>
#include <vector>

#include "CueSheet.h"
#include "ImageLayout.h"
#include "engine/FileReader.h"
#include "results/ScanResult.h"

class ImageNames {
 public:
  // `extents` lie in `file`; `sheet` is the sheet's entry for that file, whose
  // tracks match the extents one for one, or null for an image without a sheet.
  ImageNames(const OpenedFile& file, std::vector<Extent> extents, const CueFile* sheet = nullptr);
  ~ImageNames();
  ImageNames(const ImageNames&) = delete;
  ImageNames& operator=(const ImageNames&) = delete;

  // Fills the find's fileInImage and offsetInFile, or sectorUse, or, when the
  // image's directory cannot be read, fileUnknown; leaves a find in an image
  // without ISO 9660 as it is.
  void Name(ScanResult& find);

 private:
  struct Volume;
  const Volume& VolumeAt(int64_t start);

  const OpenedFile& file_;
  std::vector<Extent> extents_;
  std::vector<int64_t> starts_;  // each extent's track's INDEX 01, where a volume starts
  // One volume at a time, so that the memory is one volume's whatever the sheet:
  // finds come in disc order, so each track's is read once.
  std::unique_ptr<Volume> volume_;
};
