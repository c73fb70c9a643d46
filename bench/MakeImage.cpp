// Makes the disc images bench/run times: an ISO image of random 2048-byte
// sectors, and a raw image of the Mode 1 sectors built from such data.
// Usage: make_bench_image iso|raw OUT BYTES
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/SectorBuilder.h"

namespace {

uint64_t state = 0x9E3779B97F4A7C15ull;

// xorshift64*: random enough that no sync signature turns up, and fast.
void Fill(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t v = state * 0x2545F4914F6CDD1Dull;
    std::memcpy(p + i, &v, std::min<size_t>(8, n - i));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "iso") != 0 && std::strcmp(argv[1], "raw") != 0)) {
    std::fprintf(stderr, "usage: make_bench_image iso|raw OUT BYTES\n");
    return 2;
  }
  const bool raw = std::strcmp(argv[1], "raw") == 0;
  const int64_t bytes = std::atoll(argv[3]);
  const int sectorSize = raw ? RawSectorSize : 2048;
  const int64_t sectors = bytes / sectorSize;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  constexpr int64_t Batch = 256;
  std::vector<uint8_t> data(Batch * 2048);
  std::vector<uint8_t> sectorsOut(Batch * RawSectorSize);
  for (int64_t first = 0; first < sectors; first += Batch) {
    const int64_t n = std::min(Batch, sectors - first);
    Fill(data.data(), static_cast<size_t>(n * 2048));
    const uint8_t* write = data.data();
    if (raw) {
      for (int64_t i = 0; i < n; ++i)
        BuildMode1Sector(sectorsOut.data() + i * RawSectorSize, data.data() + i * 2048, first + i);
      write = sectorsOut.data();
    }
    if (std::fwrite(write, static_cast<size_t>(sectorSize), static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      std::perror(argv[2]);
      return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
