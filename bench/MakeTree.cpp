// Writes the tree bench/run times: `count` files of 4 to 64 KiB of random bytes,
// 200 to a folder. Faster than a shell loop, and the same tree every time.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR COUNT\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  constexpr long perFolder = 200;
  std::mt19937_64 rng(20261215);
  std::vector<uint64_t> bytes(64 * 1024 / 8);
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
    const size_t size = 4096 + rng() % (60 * 1024 + 1);
    for (size_t k = 0; k < (size + 7) / 8; ++k) bytes[k] = rng();
    const std::string name = folder + "/f" + std::to_string(i) + ".bin";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, size, f) != size || std::fclose(f) != 0) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
