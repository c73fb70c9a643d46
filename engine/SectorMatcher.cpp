#include "SectorMatcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "CpuFeatures.h"
#include "LoadLe.h"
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

// One chunk more than the stream, of 00 under `same`: the pairs gates read 11
// bytes past each chunk.
constexpr int RowBytes = 64 * (Chunks + 1);

// The scrambler under each stream byte (00 under the sync field and what follows,
// which are not scrambled), and its complement: a stream byte is 00 where the
// data equals the first and FF where it equals the second.
struct StreamRows {
  alignas(64) uint8_t same[RowBytes];
  alignas(64) uint8_t complement[RowBytes];
};

const StreamRows& Rows() {
  // Filled in place: GCC for Windows cannot align a copy on the stack to 64 bytes.
  static StreamRows rows;
  static const bool filled = [] {
    for (int x = 0; x < RowBytes; ++x) {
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
// The gates: each is false only when the sector holds no copy of the sync
// field, and costs far less than the bitmaps.
// `ffWords` is false only when no 4-byte word of the stream at a multiple of 4,
// from byte 12 to the sector's end at 2352, is FF FF FF FF. A copy of the sync
// field at p needs 00 at p and FF from p + 1 to p + 10, and those ten FF hold
// such a word. A whole sync field of the sector's own has FF from 1 to 10, so
// copies start from 11 on, and their word lies past byte 11. It lies before
// 2352 for every p up to 2341; from 2342 on the copy needs FF at 2352, the
// first byte that follows, which is 00 when a sync field follows. So with a
// whole sync field, a 00 behind it, and no such word, a sector holds no copy:
// what nearly every sector gives.
// Both read `last` as 128 bytes of the stream from LastChunkAt on.
using GateFn = bool (*)(const StreamRows& rows, const uint8_t* sector, const uint8_t* last);

struct SectorKernels {
  BitsFn bits;
  StartsFn starts;
  GateFn ffWords;
  // False only when no position p from 1 to 2351 has 00 in the stream at both p
  // and p + 11, as every copy of the sync field needs (p = 0 is the sector's own
  // field): exact whatever the sector's bytes. Data made to look like sync
  // fields, ten FF in a row everywhere as weak sectors give, passes `ffWords`
  // but has no such pair, and is spared the bitmaps too.
  GateFn zeroPairs;
};

// The stream bytes `ffWords` looks at: the sector's own, past its sync field.
constexpr int GateFrom = SyncLength;
constexpr int GateTo = RawSectorSize;
static_assert(GateFrom == 12 && GateTo == LastChunkAt + 48);
// Data of nearly all FF has FF words everywhere, and data can have pairs
// everywhere too: the vector gates look once early, after the chunks up to this
// one + 1, so that such data pays little for a gate it passes.
constexpr int GateEarlyLook = 6;

const uint8_t* ChunkAt(const uint8_t* sector, const uint8_t* last, int c) {
  return c < Chunks - 1 ? sector + 64 * c : last;
}

uint8_t StreamAt(const StreamRows& rows, const uint8_t* sector, const uint8_t* last, int x) {
  return static_cast<uint8_t>((x < LastChunkAt ? sector[x] : last[x - LastChunkAt]) ^ rows.same[x]);
}

void BitsPlain(const StreamRows& rows, const uint8_t* sector, const uint8_t* last, StreamBits& bits) {
  for (int c = 0; c < Chunks; ++c) {
    const uint8_t* d = ChunkAt(sector, last, c);
    bits.z[c] = EqualBytesPlain(d, rows.same + 64 * c);
    bits.f[c] = EqualBytesPlain(d, rows.complement + 64 * c);
  }
}

bool GatePlain(const StreamRows& rows, const uint8_t* sector, const uint8_t* last) {
  for (int c = 0; c < Chunks; ++c) {
    const uint8_t* d = ChunkAt(sector, last, c);
    for (int i = c == 0 ? GateFrom : 0; i < std::min(64, GateTo - 64 * c); i += 4)
      if ((LoadLe32(d + i) ^ LoadLe32(rows.complement + 64 * c + i)) == 0) return true;
  }
  return false;
}

bool PairsPlain(const StreamRows& rows, const uint8_t* sector, const uint8_t* last) {
  for (int p = 1; p < RawSectorSize; ++p)
    if (StreamAt(rows, sector, last, p) == 0 && StreamAt(rows, sector, last, p + SyncLength - 1) == 0) return true;
  return false;
}

constexpr SectorKernels plainKernels{BitsPlain, RunStartsScalar<Words>, GatePlain, PairsPlain};

#if defined(__SSE2__)
void BitsSse2(const StreamRows& rows, const uint8_t* sector, const uint8_t* last, StreamBits& bits) {
  for (int c = 0; c < Chunks; ++c) {
    const uint8_t* d = ChunkAt(sector, last, c);
    const __m128i x[4] = {Load128(d), Load128(d + 16), Load128(d + 32), Load128(d + 48)};
    bits.z[c] = EqualBitsSse2(x, rows.same + 64 * c);
    bits.f[c] = EqualBitsSse2(x, rows.complement + 64 * c);
  }
}

bool GateSse2(const StreamRows& rows, const uint8_t* sector, const uint8_t* last) {
  // Words equal to the complement of the scrambler are FF in the stream.
  const auto equal = [&](int c, int i) {
    return _mm_cmpeq_epi32(Load128(ChunkAt(sector, last, c) + 16 * i), Load128(rows.complement + 64 * c + 16 * i));
  };
  // The sync field's three words: not counted.
  __m128i any = _mm_and_si128(equal(0, 0), _mm_setr_epi32(0, 0, 0, -1));
  for (int c = 0; c < Chunks; ++c)
    for (int i = c == 0 ? 1 : 0; i < 4 && 64 * c + 16 * i < GateTo; ++i) any = _mm_or_si128(any, equal(c, i));
  return _mm_movemask_epi8(any) != 0;
}

// The stream at p OR the stream at p + 11 is zero exactly at a pair; the
// smallest of each byte over all chunks is zero exactly where any chunk has one.
bool PairsSse2(const StreamRows& rows, const uint8_t* sector, const uint8_t* last) {
  const auto pairs = [&](int c, int i) {
    const uint8_t* d = ChunkAt(sector, last, c) + 16 * i;
    const uint8_t* row = rows.same + 64 * c + 16 * i;
    return _mm_or_si128(_mm_xor_si128(Load128(d), Load128(row)),
                        _mm_xor_si128(Load128(d + SyncLength - 1), Load128(row + SyncLength - 1)));
  };
  // p = 0, and p from 2352 on, made nonzero.
  __m128i least = _mm_or_si128(pairs(0, 0), _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  for (int c = 0; c < Chunks; ++c)
    for (int i = c == 0 ? 1 : 0; i < 4 && 64 * c + 16 * i < RawSectorSize; ++i)
      least = _mm_min_epu8(least, pairs(c, i));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0;
}

constexpr SectorKernels sse2Kernels{BitsSse2, RunStartsScalar<Words>, GateSse2, PairsSse2};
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

// The data XOR the scrambler's complement is zero in a word exactly where the
// stream's word is all FF; the smallest of each word over all chunks is zero
// exactly where any chunk has one.
VELTRANE_TARGET_AVX2 bool GateAvx2(const StreamRows& rows, const uint8_t* sector, const uint8_t* last) {
  // The sync field's three words are made nonzero, so that they count for nothing.
  static_assert(Chunks > 1 && GateTo - LastChunkAt == 48);
  __m256i low = _mm256_or_si256(_mm256_xor_si256(Load256(sector), Load256(rows.complement)),
                                _mm256_setr_epi32(-1, -1, -1, 0, 0, 0, 0, 0));
  __m256i high = _mm256_xor_si256(Load256(sector + 32), Load256(rows.complement + 32));
  for (int c = 1; c < Chunks; ++c) {
    const uint8_t* d = ChunkAt(sector, last, c);
    low = _mm256_min_epu32(low, _mm256_xor_si256(Load256(d), Load256(rows.complement + 64 * c)));
    __m256i h = _mm256_xor_si256(Load256(d + 32), Load256(rows.complement + 64 * c + 32));
    // What follows the sector: not counted either.
    if (c == Chunks - 1) h = _mm256_or_si256(h, _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1));
    high = _mm256_min_epu32(high, h);
    if (c == GateEarlyLook + 1) {
      const __m256i least = _mm256_min_epu32(low, high);
      if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(least, _mm256_setzero_si256())) != 0) return true;
    }
  }
  const __m256i least = _mm256_min_epu32(low, high);
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(least, _mm256_setzero_si256())) != 0;
}

// As PairsSse2.
VELTRANE_TARGET_AVX2 bool PairsAvx2(const StreamRows& rows, const uint8_t* sector, const uint8_t* last) {
  const auto pairs = [&](int c, int half) VELTRANE_TARGET_AVX2 {
    const uint8_t* d = ChunkAt(sector, last, c) + 32 * half;
    const uint8_t* row = rows.same + 64 * c + 32 * half;
    return _mm256_or_si256(_mm256_xor_si256(Load256(d), Load256(row)),
                           _mm256_xor_si256(Load256(d + SyncLength - 1), Load256(row + SyncLength - 1)));
  };
  // p = 0, and p from 2352 on (the last chunk's bytes 48 to 63), made nonzero.
  __m256i low = _mm256_or_si256(pairs(0, 0), _mm256_setr_epi64x(0xFF, 0, 0, 0));
  __m256i high = pairs(0, 1);
  for (int c = 1; c < Chunks; ++c) {
    low = _mm256_min_epu8(low, pairs(c, 0));
    __m256i h = pairs(c, 1);
    if (c == Chunks - 1) h = _mm256_or_si256(h, _mm256_setr_epi64x(0, 0, -1, -1));
    high = _mm256_min_epu8(high, h);
  }
  const __m256i least = _mm256_min_epu8(low, high);
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0;
}

constexpr SectorKernels avx2Kernels{BitsAvx2, RunStartsAvx2<Words>, GateAvx2, PairsAvx2};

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

// The zero-masked form keeping every lane is the plain instruction; GCC 12 takes
// the plain form's undefined first operand for an uninitialised value.
VELTRANE_TARGET_AVX512 inline __m512i Least(__m512i a, __m512i b) {
  return _mm512_maskz_min_epu32(static_cast<__mmask16>(0xFFFF), a, b);
}

// As GateAvx2, a whole chunk at a time, in two chains that meet at the end.
VELTRANE_TARGET_AVX512 bool GateAvx512(const StreamRows& rows, const uint8_t* sector, const uint8_t* last) {
  const auto word = [&](int c) VELTRANE_TARGET_AVX512 {
    return _mm512_xor_si512(_mm512_loadu_si512(ChunkAt(sector, last, c)), _mm512_load_si512(rows.complement + 64 * c));
  };
  // The sync field's three words, and what follows the sector, made nonzero.
  __m512i even = _mm512_or_si512(word(0), _mm512_maskz_set1_epi32(0x0007, -1));
  __m512i odd = word(1);
  static_assert(Chunks % 2 == 1);  // so that the chunks between go in pairs
  for (int c = 2; c < Chunks - 1; c += 2) {
    even = Least(even, word(c));
    odd = Least(odd, word(c + 1));
    if (c == GateEarlyLook) {
      const __m512i least = Least(even, odd);
      if (_mm512_testn_epi32_mask(least, least) != 0) return true;
    }
  }
  even = Least(even, _mm512_or_si512(word(Chunks - 1), _mm512_maskz_set1_epi32(0xF000, -1)));
  const __m512i least = Least(even, odd);
  return _mm512_testn_epi32_mask(least, least) != 0;
}

// Each chunk's 00 bytes as a mask, and the pairs found with shifts of the masks:
// one mask instruction a chunk, where byte shifts across vectors would take two.
VELTRANE_TARGET_AVX512 bool PairsAvx512(const StreamRows& rows, const uint8_t* sector, const uint8_t* last) {
  const auto zeros = [&](int c) VELTRANE_TARGET_AVX512 {
    const __m512i x =
        _mm512_xor_si512(_mm512_loadu_si512(ChunkAt(sector, last, c)), _mm512_load_si512(rows.same + 64 * c));
    return static_cast<uint64_t>(_mm512_testn_epi8_mask(x, x));
  };
  constexpr int Apart = SyncLength - 1;
  uint64_t here = zeros(0) & ~uint64_t{1};  // p = 0: the sector's own field
  uint64_t any = 0;
  for (int c = 1; c <= GateEarlyLook + 1; ++c) {
    const uint64_t next = zeros(c);
    any |= here & (here >> Apart | next << (64 - Apart));
    here = next;
  }
  if (any != 0) return true;
#pragma GCC unroll 4
  for (int c = GateEarlyLook + 2; c < Chunks; ++c) {
    const uint64_t next = zeros(c);
    any |= here & (here >> Apart | next << (64 - Apart));
    here = next;
  }
  // The last chunk holds the 11 bytes behind its positions up to 2351.
  static_assert(RawSectorSize - LastChunkAt == 48 && StreamBytes - LastChunkAt >= 48 + Apart);
  return (any | (here & here >> Apart & ((uint64_t{1} << 48) - 1))) != 0;
}

constexpr SectorKernels avx512Kernels{BitsAvx512, RunStartsAvx512<Words>, GateAvx512, PairsAvx512};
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
  const StreamRows& rows = Rows();
  uint8_t last[128];
  std::memcpy(last, sector + LastChunkAt, RawSectorSize - LastChunkAt);
  std::memcpy(last + (RawSectorSize - LastChunkAt), following, FollowingRead);
  std::memset(last + (StreamBytes - LastChunkAt), Filler, sizeof last - (StreamBytes - LastChunkAt));
  const bool framed = std::memcmp(sector, SyncPattern, SyncLength) == 0 && following[0] == 0x00;
  if (framed && !kernels.ffWords(rows, sector, last)) return 0;
  if (!kernels.zeroPairs(rows, sector, last)) return 0;
  StreamBits bits;
  std::memset(bits.z + Chunks, 0, sizeof(uint64_t) * (Words - Chunks));
  std::memset(bits.f + Chunks, 0, sizeof(uint64_t) * (Words - Chunks));
  kernels.bits(rows, sector, last, bits);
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
