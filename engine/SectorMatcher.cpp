#include "SectorMatcher.h"

#include <bit>
#include <cstring>

#include "CpuFeatures.h"
#include "RunBitKernels.h"
#include "SignatureTable.h"

namespace {

using namespace runbits;

constexpr int ScrambledAt = SyncLength;  // the scrambler starts right after the sync field

// The stream a sync detector reads: the sector, then the bytes that follow it.
// Of those only the first 11 are read: the 12th ends a run that starts at 2352,
// in what follows, which is not this sector's. Bit x of the bitmaps stands for
// stream byte x, in 64-byte chunks; the words are rounded up to whole 512-bit
// vectors, and those past the stream stay clear.
constexpr int FollowingRead = SyncLength - 1;
constexpr int StreamBytes = RawSectorSize + FollowingRead;
constexpr int Chunks = (StreamBytes + 63) / 64;
constexpr int Words = (Chunks + 7) / 8 * 8;
constexpr int LastChunkAt = 64 * (Chunks - 1);
// Behind the stream in the last chunk: a byte that scrambles into neither 00 nor FF.
constexpr uint8_t Filler = 0x55;

// The scrambler under each stream byte (00 under the sync field and what follows,
// which are not scrambled), and its complement: a stream byte is 00 where the
// data equals the first and FF where it equals the second.
struct StreamRows {
  alignas(64) uint8_t same[64 * Chunks];
  alignas(64) uint8_t complement[64 * Chunks];
};

const StreamRows& Rows() {
  // Filled in place: GCC for Windows cannot align a copy on the stack to 64 bytes.
  static StreamRows rows;
  static const bool filled = [] {
    for (int x = 0; x < 64 * Chunks; ++x) {
      const bool scrambled = x >= ScrambledAt && x < RawSectorSize;
      rows.same[x] = scrambled ? ScramblerSequence[x - ScrambledAt] : 0x00;
      rows.complement[x] = static_cast<uint8_t>(~rows.same[x]);
    }
    return true;
  }();
  static_cast<void>(filled);
  return rows;
}

struct StreamBits {
  uint64_t z[Words];
  uint64_t f[Words];
};

// Fills the words of all chunks: chunk c from `sector` but the last, which is
// read from `last` (the sector's final bytes, what follows, and the filler).
using BitsFn = void (*)(const StreamRows& rows, const uint8_t* sector, const uint8_t* last,
                        StreamBits& bits);
using StartsFn = bool (*)(const uint64_t* z, const uint64_t* f, uint64_t* starts);

struct SectorKernels {
  BitsFn bits;
  StartsFn starts;
};

const uint8_t* ChunkAt(const uint8_t* sector, const uint8_t* last, int c) {
  return c < Chunks - 1 ? sector + 64 * c : last;
}

void BitsPlain(const StreamRows& rows, const uint8_t* sector, const uint8_t* last, StreamBits& bits) {
  for (int c = 0; c < Chunks; ++c) {
    const uint8_t* d = ChunkAt(sector, last, c);
    bits.z[c] = EqualBytesPlain(d, rows.same + 64 * c);
    bits.f[c] = EqualBytesPlain(d, rows.complement + 64 * c);
  }
}

constexpr SectorKernels plainKernels{BitsPlain, RunStartsScalar<Words>};

#if defined(__SSE2__)
void BitsSse2(const StreamRows& rows, const uint8_t* sector, const uint8_t* last, StreamBits& bits) {
  for (int c = 0; c < Chunks; ++c) {
    const uint8_t* d = ChunkAt(sector, last, c);
    const __m128i x[4] = {Load128(d), Load128(d + 16), Load128(d + 32), Load128(d + 48)};
    bits.z[c] = EqualBitsSse2(x, rows.same + 64 * c);
    bits.f[c] = EqualBitsSse2(x, rows.complement + 64 * c);
  }
}

constexpr SectorKernels sse2Kernels{BitsSse2, RunStartsScalar<Words>};
#endif

#if defined(VELTRANE_X86_KERNELS)
VELTRANE_TARGET_AVX2 void BitsAvx2(const StreamRows& rows, const uint8_t* sector, const uint8_t* last,
                                   StreamBits& bits) {
  for (int c = 0; c < Chunks; ++c) {
    const uint8_t* d = ChunkAt(sector, last, c);
    const __m256i low = Load256(d);
    const __m256i high = Load256(d + 32);
    bits.z[c] = EqualBitsAvx2(low, high, rows.same + 64 * c);
    bits.f[c] = EqualBitsAvx2(low, high, rows.complement + 64 * c);
  }
}

constexpr SectorKernels avx2Kernels{BitsAvx2, RunStartsAvx2<Words>};

// One row load a chunk: the data XOR the scrambler is the stream itself. From
// the end down, as the runs are found: the words stored last are read last.
VELTRANE_TARGET_AVX512 void BitsAvx512(const StreamRows& rows, const uint8_t* sector, const uint8_t* last,
                                       StreamBits& bits) {
  const __m512i ones = _mm512_set1_epi8(-1);
  for (int c = Chunks - 1; c >= 0; --c) {
    const __m512i x = _mm512_xor_si512(_mm512_loadu_si512(ChunkAt(sector, last, c)),
                                       _mm512_load_si512(rows.same + 64 * c));
    bits.z[c] = _mm512_testn_epi8_mask(x, x);
    bits.f[c] = _mm512_cmpeq_epi8_mask(x, ones);
  }
}

constexpr SectorKernels avx512Kernels{BitsAvx512, RunStartsAvx512<Words>};
#endif

const MatcherChoice<SectorKernels> sectorBuilds[] = {VELTRANE_MATCHER_BUILDS};

using SectorDispatch = KernelDispatch<sectorBuilds>;

// The scrambled stream of the sector and the 12 bytes that follow it.
void Stream(const uint8_t* sector, const uint8_t* following, uint8_t* out) {
  for (int x = 0; x < RawSectorSize + SyncLength; ++x)
    out[x] = x < ScrambledAt        ? sector[x]
             : x < RawSectorSize    ? static_cast<uint8_t>(sector[x] ^ ScramblerSequence[x - ScrambledAt])
                                    : following[x - RawSectorSize];
}

}  // namespace

int FindSyncRuns(const uint8_t* sector, const uint8_t* following, int32_t* positions) {
  const SectorKernels& kernels = SectorDispatch::Current().kernels;
  uint8_t last[64];
  std::memcpy(last, sector + LastChunkAt, RawSectorSize - LastChunkAt);
  std::memcpy(last + (RawSectorSize - LastChunkAt), following, FollowingRead);
  std::memset(last + (StreamBytes - LastChunkAt), Filler, 64 - (StreamBytes - LastChunkAt));
  StreamBits bits;
  std::memset(bits.z + Chunks, 0, sizeof(uint64_t) * (Words - Chunks));
  std::memset(bits.f + Chunks, 0, sizeof(uint64_t) * (Words - Chunks));
  kernels.bits(Rows(), sector, last, bits);
  // The sector's own sync at 0 is no find: its first 00 starts nothing. The
  // starts are then exactly the finds, and a sector without any costs no look
  // at them, as nearly every sector is.
  bits.z[0] &= ~uint64_t{1};
  uint64_t starts[Words];
  if (!kernels.starts(bits.z, bits.f, starts)) return 0;
  int n = 0;
  for (int w = 0; w <= RawSectorSize / 64; ++w)
    for (uint64_t b = starts[w]; b != 0; b &= b - 1) positions[n++] = 64 * w + std::countr_zero(b);
  return n;
}

int FindSyncRunsReference(const uint8_t* sector, const uint8_t* following, int32_t* positions) {
  uint8_t stream[RawSectorSize + SyncLength];
  Stream(sector, following, stream);
  int n = 0;
  for (int q = 1; q < RawSectorSize; ++q)
    if (std::memcmp(stream + q, SyncPattern, SyncLength) == 0) positions[n++] = q;
  return n;
}

bool SelectSectorMatcherBuildForTesting(MatcherBuild build) { return SectorDispatch::Select(build); }

MatcherBuild DefaultSectorMatcherBuild() { return SectorDispatch::Best(); }
