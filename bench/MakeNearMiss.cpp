// Writes the near-miss data bench/run times to stdout: every aligned 32-bit word of every
// 2048-byte block equals the complement of the scrambler under it, for Mode 1 and
// Mode 2 XA in turn, word by word. Each word looks like the middle of a signature
// of one mode, yet the bytes around it never complete one. A matcher whose cost
// grows with the number of such candidates is slowest on this file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/SignatureTable.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MIB > FILE\n", argv[0]);
    return 2;
  }
  const long mib = std::strtol(argv[1], nullptr, 10);
  std::vector<uint8_t> block(BlockSize);
  for (int q = 0; q < BlockSize; ++q) {
    const int mode = (q / 4) % 2 == 0 ? Mode1 : Mode2XA;
    block[q] = static_cast<uint8_t>(~ScramblerSequence[ScrambleOffset(mode) + q]);
  }
  std::vector<uint8_t> chunk;
  for (int i = 0; i < (1 << 20) / BlockSize; ++i)
    chunk.insert(chunk.end(), block.begin(), block.end());
  for (long i = 0; i < mib; ++i) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) {
      std::perror("write");
      return 1;
    }
  }
  if (std::fflush(stdout) != 0) {
    std::perror("write");
    return 1;
  }
  return 0;
}
