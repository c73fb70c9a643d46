#include "BlockMatcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELTRANE_X86_DISPATCH 1
#endif

namespace {

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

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
using HitsFn = bool (*)(const ModeBits& bits, uint64_t* hits);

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

// Defines Name, which finds the hits from the bitmaps Ops::Lanes words at a
// time, from the block's end down to its start, so that each shift finds the
// bits it pulls in from the words above still in registers from the step
// before. Runs of F are built by doubling: F[p..p+1], F[p..p+3], F[p..p+7].
// A macro, not a template: the vector builds need the loop itself compiled for
// their target, and a template's body cannot take its target from Ops.
#define VELTRANE_DEFINE_HITS(Name, Target, Ops)                                                   \
  Target bool Name(const ModeBits& in, uint64_t* hits) {                                          \
    using V = Ops::V;                                                                             \
    const V zero = Ops::Zero();                                                                   \
    V fAbove = zero, zAbove = zero, run2Above = zero, run4Above = zero, run8Above = zero;         \
    V any = zero;                                                                                 \
    for (int w = Words - Ops::Lanes; w >= 0; w -= Ops::Lanes) {                                   \
      const V f = Ops::Load(in.f + w);                                                            \
      const V z = Ops::Load(in.z + w);                                                            \
      const V run2 = Ops::And(f, Ops::Shr<1>(f, fAbove));                                         \
      const V run4 = Ops::And(run2, Ops::Shr<2>(run2, run2Above));                                \
      const V run8 = Ops::And(run4, Ops::Shr<4>(run4, run4Above));                                \
      /* Z[p], F[p+1..p+8], F[p+9..p+10], Z[p+11] */                                              \
      const V h = Ops::And(Ops::And(z, Ops::Shr<11>(z, zAbove)),                                  \
                           Ops::And(Ops::Shr<1>(run8, run8Above), Ops::Shr<9>(run2, run2Above))); \
      if (hits != nullptr) Ops::Store(hits + w, h);                                               \
      any = Ops::Or(any, h);                                                                      \
      fAbove = f;                                                                                 \
      zAbove = z;                                                                                 \
      run2Above = run2;                                                                           \
      run4Above = run4;                                                                           \
      run8Above = run8;                                                                           \
    }                                                                                             \
    return Ops::Any(any);                                                                         \
  }

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct ScalarOps {
  using V = uint64_t;
  static constexpr int Lanes = 1;
  static V Zero() { return 0; }
  static V Load(const uint64_t* p) { return *p; }
  static void Store(uint64_t* p, V v) { *p = v; }
  static V And(V a, V b) { return a & b; }
  static V Or(V a, V b) { return a | b; }
  // Bit p of the result is bit p + K of the bitmap, taken across the word boundary.
  template <int K>
  static V Shr(V word, V above) {
    return word >> K | above << (64 - K);
  }
  static bool Any(V v) { return v != 0; }
};

VELTRANE_DEFINE_HITS(HitsScalar, , ScalarOps)

// Bit 8 i + 7 set where byte i of x is zero, every other bit clear.
uint64_t ZeroBytes(uint64_t x) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & low7) + low7) | x | low7);
}

// Bits 8 i + 7 gathered into bit i: each lands at its own place of the top byte.
uint64_t GatherHighBits(uint64_t x) { return ((x >> 7) * 0x0102040810204080ull) >> 56; }

// Bit i set where a[i] equals b[i], for 64 bytes.
uint64_t EqualBytesPlain(const uint8_t* a, const uint8_t* b) {
  uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (int i = 0; i < 8; ++i)
      bits |= GatherHighBits(ZeroBytes(Load64(a + 8 * i) ^ Load64(b + 8 * i))) << (8 * i);
  } else {
    for (int i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(a[i] == b[i]) << i;
  }
  return bits;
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

constexpr MatcherKernels plainKernels{BitsPlain, HitsScalar};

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
__m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

uint64_t EqualBitsSse2(const __m128i (&x)[4], const uint8_t* row) {
  uint64_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<uint64_t>(static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(x[i], Load128(row + 16 * i)))))
            << (16 * i);
  return bits;
}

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
constexpr MatcherKernels sse2Kernels{BitsSse2, HitsScalar};
#endif

#if defined(VELTRANE_X86_DISPATCH)
// Built for AVX2 and AVX-512 whatever the build's baseline; only called after the
// processor has said it has them. The hits run a few vectors at a time from
// memory, never the whole bitmap in registers, so that nothing 32 or 64 bytes
// wide is spilled to the stack: GCC for Windows cannot align the stack for that.
#define VELTRANE_TARGET_AVX2 __attribute__((target("avx2")))

VELTRANE_TARGET_AVX2 inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VELTRANE_TARGET_AVX2 inline uint64_t EqualBitsAvx2(__m256i low, __m256i high, const uint8_t* row) {
  const auto a = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, Load256(row))));
  const auto b =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, Load256(row + 32))));
  return a | static_cast<uint64_t>(b) << 32;
}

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

struct Avx2Ops {
  using V = __m256i;
  static constexpr int Lanes = 4;
  VELTRANE_TARGET_AVX2 static V Zero() { return _mm256_setzero_si256(); }
  VELTRANE_TARGET_AVX2 static V Load(const uint64_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  VELTRANE_TARGET_AVX2 static void Store(uint64_t* p, V v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  VELTRANE_TARGET_AVX2 static V And(V a, V b) { return _mm256_and_si256(a, b); }
  VELTRANE_TARGET_AVX2 static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  template <int K>
  VELTRANE_TARGET_AVX2 static V Shr(V words, V above) {
    // words 1 to 3, then the first word above
    const V next = _mm256_permute4x64_epi64(_mm256_blend_epi32(words, above, 0x03), 0x39);
    return _mm256_or_si256(_mm256_srli_epi64(words, K), _mm256_slli_epi64(next, 64 - K));
  }
  VELTRANE_TARGET_AVX2 static bool Any(V v) { return _mm256_testz_si256(v, v) == 0; }
};

VELTRANE_DEFINE_HITS(HitsAvx2, VELTRANE_TARGET_AVX2, Avx2Ops)

constexpr MatcherKernels avx2Kernels{BitsAvx2, HitsAvx2};

// AVX-512BW for the byte compares into mask registers, VBMI2 for the shifts
// across two words.
#define VELTRANE_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi2")))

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

struct Avx512Ops {
  using V = __m512i;
  static constexpr int Lanes = 8;
  VELTRANE_TARGET_AVX512 static V Zero() { return _mm512_setzero_si512(); }
  VELTRANE_TARGET_AVX512 static V Load(const uint64_t* p) { return _mm512_loadu_si512(p); }
  VELTRANE_TARGET_AVX512 static void Store(uint64_t* p, V v) { _mm512_storeu_si512(p, v); }
  VELTRANE_TARGET_AVX512 static V And(V a, V b) { return _mm512_and_si512(a, b); }
  VELTRANE_TARGET_AVX512 static V Or(V a, V b) { return _mm512_or_si512(a, b); }
  template <int K>
  VELTRANE_TARGET_AVX512 static V Shr(V words, V above) {
    // Words 1 to 7, then the first above. The zero-masked form keeping every lane
    // is the plain instruction; GCC 12 takes the plain form's undefined first
    // operand for an uninitialised value.
    const V next = _mm512_maskz_alignr_epi64(static_cast<__mmask8>(0xFF), above, words, 1);
    return _mm512_shrdi_epi64(words, next, K);
  }
  VELTRANE_TARGET_AVX512 static bool Any(V v) { return _mm512_test_epi64_mask(v, v) != 0; }
};

VELTRANE_DEFINE_HITS(HitsAvx512, VELTRANE_TARGET_AVX512, Avx512Ops)

constexpr MatcherKernels avx512Kernels{BitsAvx512, HitsAvx512};

// The AVX-512 build takes VBMI2 for its funnel shifts. That also keeps it off
// the Xeons before Ice Lake, which lower the clock of the whole core while
// 512-bit instructions run and would cost the copy from the page cache more than
// the scan gains; they keep to AVX2.
bool Has(MatcherBuild build) {
  // May run before the C library's constructors have set up the CPU model.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  return build == MatcherBuild::Avx2
             ? avx2
             : avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vbmi2");
}
#endif

const MatcherKernels* BestKernels() {
#if defined(VELTRANE_X86_DISPATCH)
  if (Has(MatcherBuild::Avx512)) return &avx512Kernels;
  if (Has(MatcherBuild::Avx2)) return &avx2Kernels;
#endif
#if defined(__SSE2__)
  return &sse2Kernels;
#else
  return &plainKernels;
#endif
}

std::atomic<const MatcherKernels*>& ActiveKernels() {
  static std::atomic<const MatcherKernels*> active{BestKernels()};
  return active;
}

const MatcherKernels& CurrentKernels() { return *ActiveKernels().load(std::memory_order_relaxed); }

// Z and F of the first n bytes for the modes given; the words past them clear.
void FillBits(const MatcherKernels& kernels, const uint8_t* data, int32_t n, ModeMask modes,
              ModeBits* bits) {
  const Rows& rows = ScramblerRows();
  const int32_t chunks = n / 64;
  kernels.bits(rows, data, chunks, modes, bits);
  if (chunks < Words) TailBits(rows, data, chunks * 64, n, modes, bits);
}

}  // namespace

bool SelectMatcherBuildForTesting(MatcherBuild build) {
  const MatcherKernels* kernels = nullptr;
  switch (build) {
    case MatcherBuild::Plain:
      kernels = &plainKernels;
      break;
    case MatcherBuild::Sse2:
#if defined(__SSE2__)
      kernels = &sse2Kernels;
#endif
      break;
    case MatcherBuild::Avx2:
#if defined(VELTRANE_X86_DISPATCH)
      if (Has(build)) kernels = &avx2Kernels;
#endif
      break;
    case MatcherBuild::Avx512:
#if defined(VELTRANE_X86_DISPATCH)
      if (Has(build)) kernels = &avx512Kernels;
#endif
      break;
  }
  if (kernels == nullptr) return false;
  ActiveKernels().store(kernels, std::memory_order_relaxed);
  return true;
}

bool BlockMayHoldSignature(const uint8_t* data, int32_t length, ModeMask modeMask) {
  const int32_t n = std::min(length, BlockSize);
  const ModeMask modes = modeMask & (Mode1 | Mode2XA);
  if (n < SyncLength || modes == 0) return false;
  const MatcherKernels& kernels = CurrentKernels();
  ModeBits bits[2];
  FillBits(kernels, data, n, modes, bits);
  bool any = false;
  for (int32_t mode : {Mode1, Mode2XA})
    if ((modes & mode) != 0) any |= kernels.hits(bits[mode - 1], nullptr);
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
  if (!kernels.hits(bits[mode - 1], hits)) return NotFound;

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
  return ((Load32(window) ^ Load32(entry)) | (Load32(window + 4) ^ Load32(entry + 4)) |
          (Load32(window + 8) ^ Load32(entry + 8))) == 0;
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
