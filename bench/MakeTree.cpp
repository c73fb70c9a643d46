// Writes the trees bench/run times: `count` files of random bytes, a given number
// to a folder, of sizes in a given range, or files that each hold enough sync
// signatures to give 101 result lines. Faster than a shell loop, and the same
// tree every time.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/SignatureTable.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s DIR COUNT [PER_FOLDER MIN_BYTES MAX_BYTES [finds]]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const long perFolder = argc >= 6 ? std::strtol(argv[3], nullptr, 10) : 200;
  const size_t minBytes = argc >= 6 ? std::strtoul(argv[4], nullptr, 10) : 4096;
  const size_t maxBytes = argc >= 6 ? std::strtoul(argv[5], nullptr, 10) : 64 * 1024;
  const bool finds = argc == 7 && std::strcmp(argv[6], "finds") == 0;
  if (count < 0 || perFolder <= 0 || maxBytes < minBytes || (finds && minBytes < 4096)) {
    std::fprintf(stderr, "bad arguments\n");
    return 2;
  }
  std::mt19937_64 rng(20261215);
  std::vector<uint8_t> bytes(maxBytes + 8);
  if (::mkdir(root.c_str(), 0755) != 0) {
    std::perror(root.c_str());
    return 1;
  }
  for (long i = 0; i < count; ++i) {
    const std::string folder = root + "/d" + std::to_string(i / perFolder);
    if (i % perFolder == 0 && ::mkdir(folder.c_str(), 0755) != 0) {
      std::perror(folder.c_str());
      return 1;
    }
    const size_t size = minBytes + rng() % (maxBytes - minBytes + 1);
    for (size_t k = 0; k < size; k += 8) {
      const uint64_t r = rng();
      std::memcpy(bytes.data() + k, &r, 8);
    }
    // 150 Mode 1 signatures, 16 bytes apart: 100 warning lines and the summary.
    for (int k = 0; finds && k < 150; ++k) {
      const size_t at = static_cast<size_t>(k) * 16;
      std::memcpy(bytes.data() + at, SignatureTable[ScrambleOffset(Mode1) + static_cast<int>(at % 2048)],
                  SyncLength);
    }
    const std::string name = folder + "/f" + std::to_string(i) + ".bin";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, size, f) != size || std::fclose(f) != 0) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
