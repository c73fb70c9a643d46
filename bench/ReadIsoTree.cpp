// Reads the ISO 9660 tree of a cooked image (.iso) as the first find in it does,
// and says how long that took, how many entries it holds and the bytes its map
// keeps. Run by hand, under `/usr/bin/time -v` for the peak memory:
//   build/bench/bench/read_iso_tree image.iso [LBA]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/FileReader.h"
#include "image/iso9660/VolumeMap.h"

namespace {

class CookedSectors : public iso9660::SectorSource {
 public:
  explicit CookedSectors(const OpenedFile& file) : file_(file) {}
  bool Read(int64_t lba, uint8_t* data) override {
    return lba >= 0 && file_.ReadAt(data, iso9660::BlockBytes, lba * iso9660::BlockBytes) == iso9660::BlockBytes;
  }

 private:
  const OpenedFile& file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_iso_tree IMAGE.iso [LBA]\n");
    return 2;
  }
  const OpenedFile file(platform::FileRef{nullptr, {}, argv[1], platform::EntryType::Unknown});
  if (!file.IsOpen()) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  CookedSectors source(file);
  iso9660::VolumeLimits limits;
  limits.imageSectors = file.size() / iso9660::BlockBytes;
  const auto start = std::chrono::steady_clock::now();
  const iso9660::VolumeMap volume = iso9660::ReadVolume(source, 0, limits);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (volume.state != iso9660::VolumeMap::State::Read) {
    std::printf("not read: %s\n", volume.problem.c_str());
    return 1;
  }
  std::printf("%.1f ms, %zu entries, %zu bytes held (%.1f a entry)\n", ms, volume.map.Nodes() - 1,
              volume.map.BytesHeld(), static_cast<double>(volume.map.BytesHeld()) / static_cast<double>(volume.map.Nodes()));
  if (argc > 2) {
    const iso9660::SectorOwner owner = volume.map.Find(std::atoll(argv[2]));
    std::printf("LBA %s: %s %s\n", argv[2], iso9660::SectorUseName(owner.use), owner.path.c_str());
  }
  return 0;
}
