// Arbitrary bytes as the directory of an ISO 9660 volume whose descriptors are
// sound: the first byte chooses a Joliet tree beside it, the rest is the root
// directory from LBA 20 on, whose records may point anywhere, at subdirectories,
// continuation areas and extents inside it or far outside. The reader must end,
// read only sectors the image holds, and give every sector an owner.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/iso9660/RockRidge.h"
#include "image/iso9660/VolumeMap.h"

namespace {

class Sectors : public iso9660::SectorSource {
 public:
  explicit Sectors(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Read(int64_t lba, uint8_t* data) override {
    if (lba < 0 || static_cast<uint64_t>(lba) >= bytes_.size() / 2048) return false;
    std::memcpy(data, bytes_.data() + lba * 2048, 2048);
    ++reads;
    return true;
  }
  int64_t reads = 0;

 private:
  const std::vector<uint8_t>& bytes_;
};

void Descriptor(uint8_t* s, uint8_t type, uint32_t rootLength) {
  s[0] = type;
  std::memcpy(s + 1, "CD001", 5);
  s[128] = 0x00;
  s[129] = 0x08;
  if (type == 2) std::memcpy(s + 88, "%/E", 3);
  uint8_t* root = s + 156;
  root[0] = 34;
  root[2] = 20;  // the root directory's extent
  for (int i = 0; i < 4; ++i) root[10 + i] = static_cast<uint8_t>(rootLength >> (8 * i));
  root[25] = 0x02;
  root[32] = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  const bool joliet = (input[0] & 1) != 0;
  const size_t directory = size - 1;
  const size_t sectors = 20 + (directory + 2047) / 2048;
  std::vector<uint8_t> image(sectors * 2048, 0);
  Descriptor(image.data() + 16 * 2048, 1, static_cast<uint32_t>(directory));
  if (joliet) Descriptor(image.data() + 17 * 2048, 2, static_cast<uint32_t>(directory));
  image[(joliet ? 18 : 17) * 2048] = 255;
  std::memcpy(image.data() + (joliet ? 18 : 17) * 2048 + 1, "CD001", 5);
  std::memcpy(image.data() + 20 * 2048, input + 1, directory);

  Sectors source(image);
  iso9660::VolumeLimits limits;
  limits.imageSectors = static_cast<int64_t>(sectors);
  limits.maxEntries = 10'000;
  const iso9660::VolumeMap volume = iso9660::ReadVolume(source, 0, limits);
  // Directory sectors are read at most twice over (two trees), and each record
  // reads a bounded chain of continuation areas or one moved directory.
  const int64_t bound = 64 + 2 * static_cast<int64_t>(sectors) + (limits.maxEntries + 2) * (iso9660::MaxContinuations + 1);
  if (source.reads > bound) std::abort();
  if (volume.state == iso9660::VolumeMap::State::NotIso) std::abort();  // its descriptors are sound
  if (volume.state == iso9660::VolumeMap::State::Damaged) {
    if (volume.problem.empty()) std::abort();  // damage is always said
    return 0;
  }
  if (volume.map.Nodes() > static_cast<size_t>(limits.maxEntries) + 1) std::abort();
  for (int64_t lba = -1; lba <= static_cast<int64_t>(sectors) + 1; ++lba) {
    const iso9660::SectorOwner owner = volume.map.Find(lba);
    if (lba >= 0 && lba < 16 && owner.use != iso9660::SectorUse::SystemArea) std::abort();
    if (lba == 16 && owner.use != iso9660::SectorUse::VolumeDescriptor) std::abort();
    if (owner.use == iso9660::SectorUse::File && owner.sectorOffset < 0) std::abort();
    if (owner.use != iso9660::SectorUse::File && !owner.path.empty()) std::abort();
  }
  return 0;
}
