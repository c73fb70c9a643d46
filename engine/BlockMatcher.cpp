#include "BlockMatcher.h"

#include <algorithm>
#include <bit>

#include "CpuFeatures.h"
#include "LoadLe.h"
#include "RunBitKernels.h"

namespace {

using namespace runbits;

int32_t UsableStep(int32_t step) {
  // Anything but a positive step would never advance; treat it as 1.
  return step > 0 ? step : 1;
}

// What to do with a confirmed hit at block position p. Returns true when the
// block scan must stop (no sink, or the sink said stop).
bool Report(const ScanContext* context, int32_t p, int32_t mode, int32_t& result) {
  if (context == nullptr || context->sink == nullptr) return true;
  if (context->sink->SigFound(context->fileName, context->baseOffset + p, mode) == 0) return true;
  result = FoundAndReported;
  return false;
}

// A signature at block position p in mode m is the scrambler row of m under it
// XOR the sync field: the row's own bytes at p and p + 11, their complements at
// p + 1 to p + 10. With Z the bytes equal to the row and F those equal to its
// complement, one bit per byte, a signature starts at p exactly when Z[p],
// F[p + 1] to F[p + 10] and Z[p + 11] are all set. The matcher computes Z and F
// for the whole block, then the AND of shifted copies of them taken as 2048-bit
// numbers: the same instructions for every block of a length, whatever its
// bytes, so that data built to look like signatures everywhere costs what
// random data does. Only a real hit costs more, its report.

constexpr int Words = BlockSize / 64;  // 64-bit words of one bit per byte of a block

// The scrambler under each byte of a block and its complement, one row per mode.
// Aligned to cache lines, like the file scanner's buffer, so that no vector load
// straddles two lines.
struct Rows {
  alignas(64) uint8_t same[2][BlockSize];
  alignas(64) uint8_t complement[2][BlockSize];
};

const Rows& ScramblerRows() {
  // Filled in place: a Rows built on the stack and copied would need the stack
  // aligned to 64 bytes, which GCC for Windows does not do.
  static Rows rows;
  static const bool filled = [] {
    for (int32_t m : {Mode1, Mode2XA}) {
      const uint8_t* scrambler = ScramblerSequence + ScrambleOffset(m);
      for (int i = 0; i < BlockSize; ++i) {
        rows.same[m - 1][i] = scrambler[i];
        rows.complement[m - 1][i] = static_cast<uint8_t>(~scrambler[i]);
      }
    }
    return true;
  }();
  static_cast<void>(filled);
  return rows;
}

// Bit i of word w stands for byte 64 w + i. Bits of bytes past the valid ones
// are clear, so no window that reaches past them can match.
struct ModeBits {
  uint64_t z[Words];
  uint64_t f[Words];
};

// Fills the words of the first `chunks` 64-byte pieces of the block, for each
// mode of `modes` (bits[0] for Mode 1, bits[1] for Mode 2 XA).
using BitsFn = void (*)(const Rows& rows, const uint8_t* data, int32_t chunks, ModeMask modes,
                        ModeBits* bits);
// The hits of one mode, one bit per start position, into `hits` unless null;
// true when there is any.
using HitsFn = bool (*)(const uint64_t* z, const uint64_t* f, uint64_t* hits);

struct MatcherKernels {
  BitsFn bits;
  HitsFn hits;
};

// The bytes from `from` to n - 1 one by one: only a file's short last block has any.
void TailBits(const Rows& rows, const uint8_t* data, int32_t from, int32_t n, ModeMask modes,
              ModeBits* bits) {
  for (int32_t m = 0; m < 2; ++m) {
    if ((modes & (m + 1)) == 0) continue;
    for (int32_t w = from / 64; w < Words; ++w) bits[m].z[w] = bits[m].f[w] = 0;
    for (int32_t q = from; q < n; ++q) {
      bits[m].z[q / 64] |= static_cast<uint64_t>(data[q] == rows.same[m][q]) << (q % 64);
      bits[m].f[q / 64] |= static_cast<uint64_t>(data[q] == rows.complement[m][q]) << (q % 64);
    }
  }
}

void BitsPlain(const Rows& rows, const uint8_t* data, int32_t chunks, ModeMask modes,
               ModeBits* bits) {
  for (int32_t m = 0; m < 2; ++m) {
    if ((modes & (m + 1)) == 0) continue;
    for (int32_t w = 0; w < chunks; ++w) {
      bits[m].z[w] = EqualBytesPlain(data + 64 * w, rows.same[m] + 64 * w);
      bits[m].f[w] = EqualBytesPlain(data + 64 * w, rows.complement[m] + 64 * w);
    }
  }
}

constexpr MatcherKernels plainKernels{BitsPlain, RunStartsScalar<Words>};

// One instantiation per set of modes, so that the data is loaded once for both.
#define VELTRANE_BITS_FOR_MODES(Name, Template)                                    \
  void Name(const Rows& rows, const uint8_t* data, int32_t chunks, ModeMask modes, \
            ModeBits* bits) {                                                      \
    switch (modes) {                                                               \
      case Mode1:                                                                  \
        return Template<true, false>(rows, data, chunks, bits);                    \
      case Mode2XA:                                                                \
        return Template<false, true>(rows, data, chunks, bits);                    \
      default:                                                                     \
        return Template<true, true>(rows, data, chunks, bits);                     \
    }                                                                              \
  }

#if defined(__SSE2__)
template <bool M1, bool M2>
void BitsSse2Modes(const Rows& rows, const uint8_t* data, int32_t chunks, ModeBits* bits) {
  for (int32_t w = 0; w < chunks; ++w) {
    const uint8_t* d = data + 64 * w;
    const __m128i x[4] = {Load128(d), Load128(d + 16), Load128(d + 32), Load128(d + 48)};
    if constexpr (M1) {
      bits[0].z[w] = EqualBitsSse2(x, rows.same[0] + 64 * w);
      bits[0].f[w] = EqualBitsSse2(x, rows.complement[0] + 64 * w);
    }
    if constexpr (M2) {
      bits[1].z[w] = EqualBitsSse2(x, rows.same[1] + 64 * w);
      bits[1].f[w] = EqualBitsSse2(x, rows.complement[1] + 64 * w);
    }
  }
}

VELTRANE_BITS_FOR_MODES(BitsSse2, BitsSse2Modes)

// The shifts of the 2048-bit numbers stay scalar here: two 64-bit lanes gain
// little over the plain words, and the whole bitmap would not fit in registers.
constexpr MatcherKernels sse2Kernels{BitsSse2, RunStartsScalar<Words>};
#endif

#if defined(VELTRANE_X86_KERNELS)
template <bool M1, bool M2>
VELTRANE_TARGET_AVX2 void BitsAvx2Modes(const Rows& rows, const uint8_t* data, int32_t chunks,
                                        ModeBits* bits) {
  for (int32_t w = 0; w < chunks; ++w) {
    const __m256i low = Load256(data + 64 * w);
    const __m256i high = Load256(data + 64 * w + 32);
    if constexpr (M1) {
      bits[0].z[w] = EqualBitsAvx2(low, high, rows.same[0] + 64 * w);
      bits[0].f[w] = EqualBitsAvx2(low, high, rows.complement[0] + 64 * w);
    }
    if constexpr (M2) {
      bits[1].z[w] = EqualBitsAvx2(low, high, rows.same[1] + 64 * w);
      bits[1].f[w] = EqualBitsAvx2(low, high, rows.complement[1] + 64 * w);
    }
  }
}

VELTRANE_BITS_FOR_MODES(BitsAvx2, BitsAvx2Modes)

constexpr MatcherKernels avx2Kernels{BitsAvx2, RunStartsAvx2<Words>};

// AVX-512BW for the byte compares into mask registers, VBMI2 for the shifts
// across two words.
// One row load per mode: the data XOR the row is 00 where Z and FF where F.
// From the block's end down, as the hits read the words back: the words stored
// last are then read last, when the stores have had the most time to land.
template <bool M1, bool M2>
VELTRANE_TARGET_AVX512 void BitsAvx512Modes(const Rows& rows, const uint8_t* data, int32_t chunks,
                                            ModeBits* bits) {
  const __m512i ones = _mm512_set1_epi8(-1);
  for (int32_t w = chunks - 1; w >= 0; --w) {
    const __m512i x = _mm512_loadu_si512(data + 64 * w);
    if constexpr (M1) {
      const __m512i y = _mm512_xor_si512(x, _mm512_load_si512(rows.same[0] + 64 * w));
      bits[0].z[w] = _mm512_testn_epi8_mask(y, y);
      bits[0].f[w] = _mm512_cmpeq_epi8_mask(y, ones);
    }
    if constexpr (M2) {
      const __m512i y = _mm512_xor_si512(x, _mm512_load_si512(rows.same[1] + 64 * w));
      bits[1].z[w] = _mm512_testn_epi8_mask(y, y);
      bits[1].f[w] = _mm512_cmpeq_epi8_mask(y, ones);
    }
  }
}

VELTRANE_BITS_FOR_MODES(BitsAvx512, BitsAvx512Modes)

constexpr MatcherKernels avx512Kernels{BitsAvx512, RunStartsAvx512<Words>};
#endif

const MatcherChoice<MatcherKernels> matcherBuilds[] = {VELTRANE_MATCHER_BUILDS};

using MatcherDispatch = KernelDispatch<matcherBuilds>;

const MatcherKernels& CurrentKernels() { return MatcherDispatch::Current().kernels; }

// Z and F of the first n bytes for the modes given; the words past them clear.
void FillBits(const MatcherKernels& kernels, const uint8_t* data, int32_t n, ModeMask modes,
              ModeBits* bits) {
  const Rows& rows = ScramblerRows();
  const int32_t chunks = n / 64;
  kernels.bits(rows, data, chunks, modes, bits);
  if (chunks < Words) TailBits(rows, data, chunks * 64, n, modes, bits);
}

}  // namespace

bool SelectMatcherBuildForTesting(MatcherBuild build) { return MatcherDispatch::Select(build); }

MatcherBuild DefaultMatcherBuild() { return MatcherDispatch::Best(); }

bool BlockMayHoldSignature(const uint8_t* data, int32_t length, ModeMask modeMask) {
  const int32_t n = std::min(length, BlockSize);
  const ModeMask modes = modeMask & (Mode1 | Mode2XA);
  if (n < SyncLength || modes == 0) return false;
  const MatcherKernels& kernels = CurrentKernels();
  ModeBits bits[2];
  FillBits(kernels, data, n, modes, bits);
  bool any = false;
  for (int32_t mode : {Mode1, Mode2XA})
    if ((modes & mode) != 0) any |= kernels.hits(bits[mode - 1].z, bits[mode - 1].f, nullptr);
  return any;
}

int32_t ScanBlock(const uint8_t* data, int32_t length, int32_t mode, int32_t step,
                  const ScanContext* context) {
  if (ScrambleOffset(mode) < 0) return BadMode;
  const int32_t n = std::min(length, BlockSize);
  if (n < SyncLength) return NotFound;
  const MatcherKernels& kernels = CurrentKernels();
  ModeBits bits[2];
  FillBits(kernels, data, n, mode, bits);
  uint64_t hits[Words];
  if (!kernels.hits(bits[mode - 1].z, bits[mode - 1].f, hits)) return NotFound;

  // Hits are few, at most one every 11 bytes: each is looked at for the step.
  step = UsableStep(step);
  int32_t result = NotFound;
  for (int32_t w = 0; w < Words; ++w) {
    for (uint64_t b = hits[w]; b != 0; b &= b - 1) {
      const int32_t p = 64 * w + std::countr_zero(b);
      if (p % step != 0) continue;
      if (Report(context, p, mode, result)) return p;
    }
  }
  return result;
}

bool SignatureEquals(const uint8_t* window, const SignatureEntry& entry) {
  return ((LoadLe32(window) ^ LoadLe32(entry)) | (LoadLe32(window + 4) ^ LoadLe32(entry + 4)) |
          (LoadLe32(window + 8) ^ LoadLe32(entry + 8))) == 0;
}

int32_t ScanBlockReference(const uint8_t* data, int32_t length, int32_t mode, int32_t step,
                           const ScanContext* context) {
  const int offset = ScrambleOffset(mode);
  if (offset < 0) return BadMode;
  const int32_t n = std::min(length, BlockSize);
  step = UsableStep(step);
  int32_t result = NotFound;
  for (int32_t p = 0; p + SyncLength <= n; p += step) {
    if (SignatureEquals(data + p, SignatureTable[offset + p]) && Report(context, p, mode, result))
      return p;
  }
  return result;
}
