/*
 * Maps each find of a disc image to the file of the image's ISO 9660 volume that owns its sector.
 * ImageSectors turns the image file and its extents into a source of 2048-byte user data by disc
 * address. VolumeAt reads a volume with it from a track's start and keeps that one volume until a
 * find needs another start. Name finds the extent holding the find, gets that volume and asks its
 * map who owns the sector.
 */
#include "ImageNames.h"

#include <cstring>

#include "engine/SectorLayout.h"
#include "engine/SignatureTable.h"
#include "iso9660/VolumeMap.h"

namespace {

// User data starts behind the header, and in Mode 2 behind the subheader too.
constexpr int Mode2DataAt = Mode1DataAt + 8;

// The user data of an image file's sectors by their disc address.
class ImageSectors : public iso9660::SectorSource {
 public:
  ImageSectors(const OpenedFile& file, const std::vector<Extent>& extents) : file_(file), extents_(extents) {}

  // Answers from the first data extent whose range holds `lba`. It returns false when none holds
  // it, when the read comes up short, or when a raw sector's header gives neither mode 1 nor 2.
  // For example, lba = firstLba + 3 in a raw extent reads 2352 bytes at offset + 7056.
  bool Read(int64_t lba, uint8_t* data) override {
    for (const Extent& e : extents_) {
      if (e.kind == TrackKind::Audio || lba < e.firstLba || lba - e.firstLba >= e.sectors) continue;
      const int size = SectorSizeOf(e.kind);
      const int64_t at = e.offset + (lba - e.firstLba) * size;
      switch (e.kind) {
        case TrackKind::Cooked:
          return file_.ReadAt(data, iso9660::BlockBytes, at) == iso9660::BlockBytes;
        case TrackKind::Mode2:  // the subheader, then Form 1's user data
          // Sectors of this kind start at the subheader, so the user data lies 8 bytes in.
          return file_.ReadAt(data, iso9660::BlockBytes, at + 8) == iso9660::BlockBytes;
        case TrackKind::Raw: {
          uint8_t sector[RawSectorSize];
          if (file_.ReadAt(sector, RawSectorSize, at) != RawSectorSize) return false;
          // A raw sector says its own mode, so its user data starts at Mode1DataAt or 8 bytes
          // later.
          const uint8_t mode = sector[SectorHeaderAt + 3];
          if (mode != 1 && mode != 2) return false;
          std::memcpy(data, sector + (mode == 1 ? Mode1DataAt : Mode2DataAt), iso9660::BlockBytes);
          return true;
        }
        case TrackKind::Audio:
          break;
      }
    }
    return false;
  }

 private:
  // Held by reference, not owned: the file and the extents must outlive this source.
  const OpenedFile& file_;
  const std::vector<Extent>& extents_;
};

}  // namespace

struct ImageNames::Volume {
  int64_t start;
  iso9660::VolumeMap map;
};

ImageNames::ImageNames(const OpenedFile& file, std::vector<Extent> extents, const CueFile* sheet)
    : file_(file), extents_(std::move(extents)) {
  for (size_t k = 0; k < extents_.size(); ++k) {
    int64_t start = extents_[k].firstLba;
    // A track's sectors in the file may start with its pregap (INDEX 00).
    if (sheet != nullptr && k < sheet->tracks.size())
      start += sheet->tracks[k].index01 - sheet->tracks[k].startFrame;
    // starts_ matches extents_ index for index, and Name picks a volume start by the extent's
    // index.
    starts_.push_back(start);
  }
}

ImageNames::~ImageNames() = default;

const ImageNames::Volume& ImageNames::VolumeAt(int64_t start) {
  // A find in the same track as the last one reuses the map. A new start drops the old volume
  // before the next is read, so only one is held at a time.
  if (volume_ != nullptr && volume_->start == start) return *volume_;
  volume_.reset();
  int64_t sectors = 0;
  for (const Extent& e : extents_)
    if (e.kind != TrackKind::Audio && e.firstLba + e.sectors > start) sectors += e.firstLba + e.sectors - start;
  ImageSectors source(file_, extents_);
  iso9660::VolumeLimits limits;
  limits.imageSectors = sectors;
  volume_ = std::make_unique<Volume>(Volume{start, iso9660::ReadVolume(source, start, limits)});
  return *volume_;
}

void ImageNames::Name(ScanResult& find) {
  // The volume of the track the sector is in.
  size_t k = 0;
  // Takes the first extent whose sector range holds the find's lba, whatever its kind.
  while (k < extents_.size() &&
         (find.lba < extents_[k].firstLba || find.lba - extents_[k].firstLba >= extents_[k].sectors))
    ++k;
  if (k == extents_.size() || extents_[k].kind == TrackKind::Audio) return;
  const Volume& volume = VolumeAt(starts_[k]);
  using State = iso9660::VolumeMap::State;
  if (volume.map.state == State::NotIso) return;
  // NotIso leaves the find as it is, while a damaged directory reports why in fileUnknown.
  if (volume.map.state == State::Damaged) {
    find.fileUnknown = "the image's ISO 9660 directory cannot be read: " + volume.map.problem;
    return;
  }
  const iso9660::SectorOwner owner = volume.map.map.Find(find.lba);
  if (owner.use != iso9660::SectorUse::File) {
    find.sectorUse = iso9660::SectorUseName(owner.use);
    return;
  }
  int64_t within = 0;
  // Only a signature in user data gets a byte within the sector. For example, a Mode 1 find at
  // sectorByte Mode1DataAt + 100 gives within = 100, which is added to the sector's offset in the
  // file; other finds point at the sector's start.
  if (find.kind == ScanResult::Kind::Signature && find.area == "user data")
    within = find.sectorByte - (find.mode == Mode2XA ? Mode2DataAt : Mode1DataAt);
  find.fileInImage = owner.path;
  find.offsetInFile = owner.sectorOffset + within;
  find.moreNames = owner.moreNames;
}
