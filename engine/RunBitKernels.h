#pragma once
// The pieces both matchers build their kernels from. A stream of bytes is
// compared with a row and with the row's complement, one bit per byte: Z where
// they equal the row, F where they equal its complement. Where the row is the
// scrambler, a copy of the sync field 00 FF..FF 00 starts at p exactly when
// Z[p], F[p + 1] to F[p + 10] and Z[p + 11] are set. Computing that for whole
// bitmaps costs the same whatever the bytes are, so that data built to look like
// sync fields everywhere costs what random data does.
#include <cstdint>

#include "BlockMatcher.h"
#include "CpuFeatures.h"
#include "LoadLe.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VELTRANE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace runbits {

// One build of a matcher: its instruction set, what it needs, its kernels.
template <class Kernels>
struct MatcherChoice {
  MatcherBuild kind;
  CpuFeatureSet needs;
  Kernels kernels;
};

// The AVX-512 builds take VBMI2 for their funnel shifts. That also keeps them off
// the Xeons before Ice Lake, which lower the clock of the whole core while
// 512-bit instructions run and would cost the copy from the page cache more than
// the scan gains; they keep to AVX2.
inline constexpr CpuFeatureSet Avx512MatcherNeeds = CpuAvx2 | CpuAvx512f | CpuAvx512bw | CpuAvx512vbmi2;

// The builds of a matcher, best first, as far as this build of Veltrane has
// them: the entries of an array of MatcherChoice, from kernels named
// avx512Kernels, avx2Kernels, sse2Kernels and plainKernels.
#if defined(VELTRANE_X86_KERNELS)
#define VELTRANE_VECTOR_MATCHER_BUILDS                             \
  {MatcherBuild::Avx512, Avx512MatcherNeeds, avx512Kernels},       \
      {MatcherBuild::Avx2, CpuAvx2, avx2Kernels},
#else
#define VELTRANE_VECTOR_MATCHER_BUILDS
#endif
#if defined(__SSE2__)
#define VELTRANE_SSE2_MATCHER_BUILD {MatcherBuild::Sse2, 0, sse2Kernels},
#else
#define VELTRANE_SSE2_MATCHER_BUILD
#endif
#define VELTRANE_MATCHER_BUILDS \
  VELTRANE_VECTOR_MATCHER_BUILDS VELTRANE_SSE2_MATCHER_BUILD {MatcherBuild::Plain, 0, plainKernels}

// Defines the template Name<Words>, which finds the starts of runs from the
// bitmaps Ops::Lanes words at a time, from the end down to the start, so that
// each shift finds the bits it pulls in from the words above still in registers
// from the step before. Runs of F are built by doubling: F[p..p+1], F[p..p+3], F[p..p+7].
// A macro, not a template over Ops: the vector builds need the loop itself
// compiled for their target, and a template's body cannot take its target from Ops.
#define VELTRANE_DEFINE_RUN_STARTS(Name, Target, Ops)                                            \
  template <int Words>                                                                            \
  Target bool Name(const uint64_t* zIn, const uint64_t* fIn, uint64_t* hits) {                    \
    using V = Ops::V;                                                                             \
    const V zero = Ops::Zero();                                                                   \
    V fAbove = zero, zAbove = zero, run2Above = zero, run4Above = zero, run8Above = zero;         \
    V any = zero;                                                                                 \
    for (int w = Words - Ops::Lanes; w >= 0; w -= Ops::Lanes) {                                   \
      const V f = Ops::Load(fIn + w);                                                             \
      const V z = Ops::Load(zIn + w);                                                             \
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


VELTRANE_DEFINE_RUN_STARTS(RunStartsScalar, , ScalarOps)

// Bit 8 i + 7 set where byte i of x is zero, every other bit clear.
inline uint64_t ZeroBytes(uint64_t x) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & low7) + low7) | x | low7);
}

// Bits 8 i + 7 gathered into bit i: each lands at its own place of the top byte.
inline uint64_t GatherHighBits(uint64_t x) { return ((x >> 7) * 0x0102040810204080ull) >> 56; }

// Bit i set where a[i] equals b[i], for 64 bytes.
inline uint64_t EqualBytesPlain(const uint8_t* a, const uint8_t* b) {
  uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (int i = 0; i < 8; ++i)
      bits |= GatherHighBits(ZeroBytes(LoadLe64(a + 8 * i) ^ LoadLe64(b + 8 * i))) << (8 * i);
  } else {
    for (int i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(a[i] == b[i]) << i;
  }
  return bits;
}

#if defined(__SSE2__)
inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline uint64_t EqualBitsSse2(const __m128i (&x)[4], const uint8_t* row) {
  uint64_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<uint64_t>(static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(x[i], Load128(row + 16 * i)))))
            << (16 * i);
  return bits;
}

#endif

#if defined(VELTRANE_X86_KERNELS)
// Built for AVX2 and AVX-512 whatever the build's baseline; only called after the
// processor has said it has them. The runs are found a few vectors at a time
// from memory, never the whole bitmap in registers, so that nothing 32 or 64
// bytes wide is spilled to the stack: GCC for Windows cannot align the stack for that.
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

VELTRANE_DEFINE_RUN_STARTS(RunStartsAvx2, VELTRANE_TARGET_AVX2, Avx2Ops)

// AVX-512BW for the byte compares into mask registers, VBMI2 for the shifts
// across two words.
#define VELTRANE_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi2")))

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

VELTRANE_DEFINE_RUN_STARTS(RunStartsAvx512, VELTRANE_TARGET_AVX512, Avx512Ops)
#endif

}  // namespace runbits
