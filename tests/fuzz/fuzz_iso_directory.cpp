// Arbitrary bytes as the directory of an ISO 9660 volume whose descriptors are
// sound: the first byte chooses a Joliet tree beside it, a root whose own record
// opens Rock Ridge (SP), and whether the bytes end at the sector's end (behind
// records that fill its start), where a record may run past it; the rest is the
// root directory from LBA 20 on, whose records may point anywhere, at subdirectories,
// continuation areas and extents inside it or far outside. The reader must end,
// read only sectors the image holds, and give every sector an owner.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/iso9660/RockRidge.h"
#include "image/iso9660/VolumeMap.h"
#include "tests/IsoBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  using testing_support::IsoImage;
  if (size < 2) return 0;
  const bool joliet = (input[0] & 1) != 0;
  std::string bytes;
  if ((input[0] & 2) != 0)
    bytes = testing_support::IsoRecord({std::string(1, '\0'), 20, 2048, 0x02, 0, 0, testing_support::SpEntry()});
  // Empty "." records of 34 to 67 bytes fill the sector up to where the input starts.
  const size_t rest = size - 1;
  if ((input[0] & 4) != 0 && rest + bytes.size() + 34 <= 2048) {
    size_t fill = 2048 - rest - bytes.size();
    while (fill >= 34) {
      const size_t take = fill >= 68 ? 34 : fill;
      std::string filler = testing_support::IsoRecord({std::string(1, '\0'), 20, 2048, 0x02});
      filler.resize(take, '\0');
      filler[0] = static_cast<char>(take);
      bytes += filler;
      fill -= take;
    }
    bytes.append(fill, '\0');  // fewer than 34 left: the records end there
  }
  bytes.append(reinterpret_cast<const char*>(input) + 1, rest);
  const auto directory = static_cast<uint32_t>(bytes.size());
  const uint32_t sectors = 20 + (directory + 2047) / 2048;
  IsoImage image(sectors);
  image.Descriptor(16, 1, 20, directory);
  if (joliet) image.Descriptor(17, 2, 20, directory);
  image.Terminator(joliet ? 18 : 17);
  std::memcpy(image.Sector(20), bytes.data(), directory);

  testing_support::MemorySectors source(image.bytes);
  iso9660::VolumeLimits limits;
  limits.imageSectors = sectors;
  limits.maxEntries = 10'000;
  const iso9660::VolumeMap volume = iso9660::ReadVolume(source, 0, limits);
  // Directory sectors are read at most twice over (two trees), and each record
  // reads a bounded chain of continuation areas or one moved directory.
  const int64_t bound = 64 + 2 * int64_t{sectors} + (limits.maxEntries + 2) * (iso9660::MaxContinuations + 1);
  if (source.reads > bound) std::abort();
  if (volume.state == iso9660::VolumeMap::State::NotIso) std::abort();  // its descriptors are sound
  if (volume.state == iso9660::VolumeMap::State::Damaged) {
    if (volume.problem.empty()) std::abort();  // damage is always said
    return 0;
  }
  if (volume.map.Nodes() > static_cast<size_t>(limits.maxEntries) + 1) std::abort();
  for (int64_t lba = -1; lba <= int64_t{sectors} + 1; ++lba) {
    const iso9660::SectorOwner owner = volume.map.Find(lba);
    if (lba >= 0 && lba < 16 && owner.use != iso9660::SectorUse::SystemArea) std::abort();
    if (lba == 16 && owner.use != iso9660::SectorUse::VolumeDescriptor) std::abort();
    if (owner.use == iso9660::SectorUse::File && owner.sectorOffset < 0) std::abort();
    if (owner.use != iso9660::SectorUse::File && !owner.path.empty()) std::abort();
  }
  return 0;
}
