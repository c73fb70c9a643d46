#include "EdcCrc32.h"

#include <cstring>

#include "CpuFeatures.h"
#include "LoadLe.h"

#if defined(VELTRANE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t EdcPolynomial = 0xD8018001;  // reflected: bit k stands for x^(31-k)

struct EdcTables {
  uint32_t slice[8][256];
  uint64_t fold16;  // the constants of one 16-byte fold: x^191 and x^127 mod P
  uint64_t fold16High;
  uint64_t fold64;  // and of one 64-byte fold: x^575 and x^511 mod P
  uint64_t fold64High;
  uint64_t fold128;  // and of one 128-byte fold: x^1087 and x^1023 mod P
  uint64_t fold128High;
  uint64_t fold256;  // and of one 256-byte fold: x^2111 and x^2047 mod P
  uint64_t fold256High;
};

// x^n mod P in the reflected form, placed in the upper half of 64 bits as the
// carry-less multiply wants it.
uint64_t PowerModP(int n) {
  uint32_t r = 0x80000000u;  // x^0
  for (int i = 0; i < n; ++i) r = (r >> 1) ^ ((r & 1u) ? EdcPolynomial : 0u);
  return static_cast<uint64_t>(r) << 32;
}

const EdcTables& Edc() {
  static const EdcTables tables = [] {
    EdcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int b = 0; b < 8; ++b) c = (c >> 1) ^ ((c & 1u) ? EdcPolynomial : 0u);
      t.slice[0][n] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (int n = 0; n < 256; ++n)
        t.slice[k][n] = (t.slice[k - 1][n] >> 8) ^ t.slice[0][t.slice[k - 1][n] & 0xFF];
    // Folding a block forward by d bytes multiplies its first half by x^(8d+64)
    // and its second half by x^(8d); one degree less each, as the product of two
    // reflected 64-bit operands comes out one place short.
    t.fold16 = PowerModP(8 * 16 + 63);
    t.fold16High = PowerModP(8 * 16 - 1);
    t.fold64 = PowerModP(8 * 64 + 63);
    t.fold64High = PowerModP(8 * 64 - 1);
    t.fold128 = PowerModP(8 * 128 + 63);
    t.fold128High = PowerModP(8 * 128 - 1);
    t.fold256 = PowerModP(8 * 256 + 63);
    t.fold256High = PowerModP(8 * 256 - 1);
    return t;
  }();
  return tables;
}

uint32_t EdcBytes(uint32_t crc, const uint8_t* p, size_t n, const EdcTables& t) {
  for (; n >= 8; n -= 8, p += 8) {
    crc ^= LoadLe32(p);
    const uint32_t high = LoadLe32(p + 4);
    crc = t.slice[7][crc & 0xFF] ^ t.slice[6][(crc >> 8) & 0xFF] ^ t.slice[5][(crc >> 16) & 0xFF] ^
          t.slice[4][crc >> 24] ^ t.slice[3][high & 0xFF] ^ t.slice[2][(high >> 8) & 0xFF] ^
          t.slice[1][(high >> 16) & 0xFF] ^ t.slice[0][high >> 24];
  }
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t.slice[0][(crc ^ *p) & 0xFF];
  return crc;
}

#if defined(VELTRANE_X86_KERNELS)
#define VELTRANE_TARGET_CLMUL __attribute__((target("pclmul,sse2")))

VELTRANE_TARGET_CLMUL inline __m128i Fold(__m128i x, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x00),
                       _mm_clmulepi64_si128(x, constants, 0x11));
}

VELTRANE_TARGET_CLMUL inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The message is folded, 64 bytes at a time in four independent lanes, into 16
// bytes that leave the same remainder; the tables finish those and the tail.
// No initial value and no final XOR keep the whole CRC linear, which the
// folding relies on.
VELTRANE_TARGET_CLMUL uint32_t EdcClmul(const uint8_t* p, size_t n) {
  const EdcTables& t = Edc();
  if (n < 64) return EdcBytes(0, p, n, t);
  const __m128i k64 = _mm_set_epi64x(static_cast<long long>(t.fold64High), static_cast<long long>(t.fold64));
  const __m128i k16 = _mm_set_epi64x(static_cast<long long>(t.fold16High), static_cast<long long>(t.fold16));
  __m128i x0 = Load128(p), x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    x0 = _mm_xor_si128(Fold(x0, k64), Load128(p));
    x1 = _mm_xor_si128(Fold(x1, k64), Load128(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k64), Load128(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k64), Load128(p + 48));
  }
  __m128i x = _mm_xor_si128(Fold(x0, k16), x1);
  x = _mm_xor_si128(Fold(x, k16), x2);
  x = _mm_xor_si128(Fold(x, k16), x3);
  for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(Fold(x, k16), Load128(p));
  alignas(16) uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
  return EdcBytes(EdcBytes(0, folded, 16, t), p, n, t);
}

#define VELTRANE_TARGET_VPCLMUL __attribute__((target("avx2,pclmul,vpclmulqdq")))

VELTRANE_TARGET_VPCLMUL inline __m256i Fold256(__m256i x, __m256i constants) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, constants, 0x00),
                          _mm256_clmulepi64_epi128(x, constants, 0x11));
}

VELTRANE_TARGET_VPCLMUL inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The same folding with 32-byte carry-less multiplies: eight 16-byte lanes, 128
// bytes a round, which halves the rounds and so the chain of dependent
// multiplies that bounds the 16-byte version.
// With `copyTo`, each vector read is also stored there: the sector builder's copy
// of the user data then costs no second pass, and its EDC does not wait for it.
template <bool Copy>
VELTRANE_TARGET_VPCLMUL uint32_t EdcVpclmulFolding(const uint8_t* p, size_t n, uint8_t* copyTo) {
  if (n < 128) {
    if constexpr (Copy) std::memcpy(copyTo, p, n);
    return EdcClmul(p, n);
  }
  const EdcTables& t = Edc();
  const __m256i k128 = _mm256_set_epi64x(static_cast<long long>(t.fold128High), static_cast<long long>(t.fold128),
                                         static_cast<long long>(t.fold128High), static_cast<long long>(t.fold128));
  const __m128i k16 = _mm_set_epi64x(static_cast<long long>(t.fold16High), static_cast<long long>(t.fold16));
  auto load = [&copyTo](const uint8_t* from) VELTRANE_TARGET_VPCLMUL {
    const __m256i v = Load256(from);
    if constexpr (Copy) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(copyTo), v);
      copyTo += 32;
    } else {
      (void)copyTo;  // one lambda serves both, and only copying needs it
    }
    return v;
  };
  __m256i x0 = load(p), x1 = load(p + 32), x2 = load(p + 64), x3 = load(p + 96);
  p += 128;
  n -= 128;
  for (; n >= 128; n -= 128, p += 128) {
    x0 = _mm256_xor_si256(Fold256(x0, k128), load(p));
    x1 = _mm256_xor_si256(Fold256(x1, k128), load(p + 32));
    x2 = _mm256_xor_si256(Fold256(x2, k128), load(p + 64));
    x3 = _mm256_xor_si256(Fold256(x3, k128), load(p + 96));
  }
  // The bytes behind the last whole round are copied once no vector is live any
  // more, so that no call has to spill them.
  [[maybe_unused]] const uint8_t* const rest = p;
  [[maybe_unused]] const size_t restBytes = n;
  __m128i x = _mm256_castsi256_si128(x0);
  x = _mm_xor_si128(Fold(x, k16), _mm256_extracti128_si256(x0, 1));
  x = _mm_xor_si128(Fold(x, k16), _mm256_castsi256_si128(x1));
  x = _mm_xor_si128(Fold(x, k16), _mm256_extracti128_si256(x1, 1));
  x = _mm_xor_si128(Fold(x, k16), _mm256_castsi256_si128(x2));
  x = _mm_xor_si128(Fold(x, k16), _mm256_extracti128_si256(x2, 1));
  x = _mm_xor_si128(Fold(x, k16), _mm256_castsi256_si128(x3));
  x = _mm_xor_si128(Fold(x, k16), _mm256_extracti128_si256(x3, 1));
  for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(Fold(x, k16), Load128(p));
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
  const uint32_t crc = EdcBytes(EdcBytes(0, folded, 16, t), p, n, t);
  if constexpr (Copy) std::memcpy(copyTo, rest, restBytes);
  return crc;
}

uint32_t EdcVpclmul(const uint8_t* p, size_t n) { return EdcVpclmulFolding<false>(p, n, nullptr); }

uint32_t EdcVpclmulCopy(const uint8_t* p, size_t n, uint8_t* copyTo) {
  return EdcVpclmulFolding<true>(p, n, copyTo);
}

#define VELTRANE_TARGET_VPCLMUL512 __attribute__((target("avx2,pclmul,vpclmulqdq,avx512f,avx512bw")))

VELTRANE_TARGET_VPCLMUL512 inline __m512i Fold512(__m512i x, __m512i constants) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, constants, 0x00),
                          _mm512_clmulepi64_epi128(x, constants, 0x11));
}

// Sixteen 16-byte lanes in four 64-byte vectors, 256 bytes a round.
template <bool Copy>
VELTRANE_TARGET_VPCLMUL512 uint32_t EdcVpclmul512Folding(const uint8_t* p, size_t n, uint8_t* copyTo) {
  if (n < 256) return EdcVpclmulFolding<Copy>(p, n, copyTo);
  const EdcTables& t = Edc();
  const auto l256 = static_cast<long long>(t.fold256), h256 = static_cast<long long>(t.fold256High);
  const auto l64 = static_cast<long long>(t.fold64), h64 = static_cast<long long>(t.fold64High);
  const __m512i k256 = _mm512_set_epi64(h256, l256, h256, l256, h256, l256, h256, l256);
  const __m512i k64 = _mm512_set_epi64(h64, l64, h64, l64, h64, l64, h64, l64);
  const __m128i k16 = _mm_set_epi64x(static_cast<long long>(t.fold16High), static_cast<long long>(t.fold16));
  auto load = [&copyTo](const uint8_t* from) VELTRANE_TARGET_VPCLMUL512 {
    const __m512i v = _mm512_loadu_si512(from);
    if constexpr (Copy) {
      _mm512_storeu_si512(copyTo, v);
      copyTo += 64;
    } else {
      (void)copyTo;  // one lambda serves both, and only copying needs it
    }
    return v;
  };
  __m512i x0 = load(p), x1 = load(p + 64), x2 = load(p + 128), x3 = load(p + 192);
  p += 256;
  n -= 256;
  for (; n >= 256; n -= 256, p += 256) {
    x0 = _mm512_xor_si512(Fold512(x0, k256), load(p));
    x1 = _mm512_xor_si512(Fold512(x1, k256), load(p + 64));
    x2 = _mm512_xor_si512(Fold512(x2, k256), load(p + 128));
    x3 = _mm512_xor_si512(Fold512(x3, k256), load(p + 192));
  }
  // The bytes behind the last whole round are copied once no vector is live any
  // more, so that no call has to spill them.
  [[maybe_unused]] const uint8_t* const rest = p;
  [[maybe_unused]] const size_t restBytes = n;
  __m512i x4 = _mm512_xor_si512(Fold512(x0, k64), x1);
  x4 = _mm512_xor_si512(Fold512(x4, k64), x2);
  x4 = _mm512_xor_si512(Fold512(x4, k64), x3);
  // Through memory: GCC 12 warns falsely about the lane-extract intrinsics.
  uint8_t lanes[64];
  _mm512_storeu_si512(lanes, x4);
  __m128i x = Load128(lanes);
  x = _mm_xor_si128(Fold(x, k16), Load128(lanes + 16));
  x = _mm_xor_si128(Fold(x, k16), Load128(lanes + 32));
  x = _mm_xor_si128(Fold(x, k16), Load128(lanes + 48));
  for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(Fold(x, k16), Load128(p));
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
  const uint32_t crc = EdcBytes(EdcBytes(0, folded, 16, t), p, n, t);
  if constexpr (Copy) std::memcpy(copyTo, rest, restBytes);
  return crc;
}

uint32_t EdcVpclmul512(const uint8_t* p, size_t n) { return EdcVpclmul512Folding<false>(p, n, nullptr); }

uint32_t EdcVpclmul512Copy(const uint8_t* p, size_t n, uint8_t* copyTo) {
  return EdcVpclmul512Folding<true>(p, n, copyTo);
}

uint32_t EdcClmulCopy(const uint8_t* p, size_t n, uint8_t* copyTo) {
  std::memcpy(copyTo, p, n);
  return EdcClmul(p, n);
}
#endif

uint32_t EdcPortableCopy(const uint8_t* p, size_t n, uint8_t* copyTo) {
  std::memcpy(copyTo, p, n);
  return SectorEdcPortable(p, n);
}

using EdcFn = uint32_t (*)(const uint8_t*, size_t);
// The EDC of n bytes that are also copied to `copyTo`.
using EdcCopyFn = uint32_t (*)(const uint8_t*, size_t, uint8_t* copyTo);

struct EdcBuild {
  EdcKind kind;
  CpuFeatureSet needs;
  EdcFn fn;
  EdcCopyFn copy;
};

// Best first. No processor with both VPCLMULQDQ and AVX-512 lowers its clock
// much for 512-bit instructions.
const EdcBuild edcBuilds[] = {
#if defined(VELTRANE_X86_KERNELS)
    {EdcKind::Vpclmul512, CpuAvx2 | CpuPclmul | CpuVpclmulqdq | CpuAvx512f | CpuAvx512bw, EdcVpclmul512,
     EdcVpclmul512Copy},
    {EdcKind::Vpclmul, CpuAvx2 | CpuPclmul | CpuVpclmulqdq, EdcVpclmul, EdcVpclmulCopy},
    {EdcKind::Clmul, CpuPclmul, EdcClmul, EdcClmulCopy},
#endif
    {EdcKind::Portable, 0, SectorEdcPortable, EdcPortableCopy},
};

using EdcDispatch = KernelDispatch<edcBuilds>;

}  // namespace

uint32_t SectorEdcPortable(const uint8_t* data, size_t length) {
  return EdcBytes(0, data, length, Edc());
}

uint32_t SectorEdc(const uint8_t* data, size_t length) {
  return EdcDispatch::Current().fn(data, length);
}

uint32_t SectorEdcCopying(const uint8_t* data, size_t length, uint8_t* copyTo) {
  return EdcDispatch::Current().copy(data, length, copyTo);
}

bool SelectEdcForTesting(EdcKind kind) { return EdcDispatch::Select(kind); }

EdcKind DefaultEdcKind() { return EdcDispatch::Best(); }
