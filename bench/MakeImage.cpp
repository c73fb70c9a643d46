// Makes the disc images bench/run times: an ISO image of 2048-byte sectors, and
// a raw image of the Mode 1 sectors built from such data. The data is random, or
// near-miss: user data that scrambles into FF everywhere, with a 00 every 12
// bytes in every other sector, as weak sectors look; a sync detector meets ten
// FF in a row all over it, yet never a whole sync field.
// Usage: make_bench_image iso|raw OUT BYTES [random|near-miss]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/SectorBuilder.h"
#include "engine/SignatureTable.h"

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

// Sector `lba`'s user data scrambles into FF, or into 00 and eleven FF repeated.
void FillNearMiss(uint8_t* p, int64_t lba) {
  const uint8_t* scrambler = ScramblerSequence + ScrambleOffset(Mode1);
  for (int i = 0; i < BlockSize; ++i) {
    const bool zero = lba % 2 == 1 && i % 12 == 0;
    p[i] = static_cast<uint8_t>(zero ? scrambler[i] : ~scrambler[i]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool kindOk = argc >= 4 && (std::strcmp(argv[1], "iso") == 0 || std::strcmp(argv[1], "raw") == 0);
  const bool dataOk = argc == 4 || (argc == 5 && (std::strcmp(argv[4], "random") == 0 ||
                                                  std::strcmp(argv[4], "near-miss") == 0));
  if (!kindOk || !dataOk) {
    std::fprintf(stderr, "usage: make_bench_image iso|raw OUT BYTES [random|near-miss]\n");
    return 2;
  }
  const bool raw = std::strcmp(argv[1], "raw") == 0;
  const bool nearMiss = argc == 5 && std::strcmp(argv[4], "near-miss") == 0;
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
    if (nearMiss) {
      for (int64_t i = 0; i < n; ++i) FillNearMiss(data.data() + i * 2048, first + i);
    } else {
      Fill(data.data(), static_cast<size_t>(n * 2048));
    }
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
