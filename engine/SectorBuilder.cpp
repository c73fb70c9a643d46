#include "SectorBuilder.h"

#include <atomic>
#include <cstring>

#include "SignatureTable.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELTRANE_CLMUL_DISPATCH 1
#endif

namespace {

constexpr uint32_t EdcPolynomial = 0xD8018001;  // reflected: bit k stands for x^(31-k)

// ---- GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1, alpha = 2 ----

struct Field {
  uint8_t exp[512];  // doubled, so that a sum of two logs needs no reduction
  uint8_t log[256];
  uint8_t inverseOf3;  // 1 + alpha: the divisor when solving for the two parity bytes
};

const Field& Gf() {
  static const Field field = [] {
    Field f{};
    unsigned x = 1;
    for (int i = 0; i < 255; ++i) {
      f.exp[i] = f.exp[i + 255] = static_cast<uint8_t>(x);
      f.log[x] = static_cast<uint8_t>(i);
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
    f.exp[510] = f.exp[0];
    f.exp[511] = f.exp[1];
    f.inverseOf3 = f.exp[255 - f.log[3]];
    return f;
  }();
  return field;
}

uint8_t Mul(uint8_t a, int logB, const Field& f) {
  return a == 0 ? 0 : f.exp[f.log[a] + logB];
}

// ---- 16 bytes at a time, in the compiler's portable vectors ----
// Lanes are independent codewords, so that one Horner step serves 16 of them.

using V16 = uint8_t __attribute__((vector_size(16)));
using S16 = int8_t __attribute__((vector_size(16)));

V16 Load(const uint8_t* p) {
  V16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Store(uint8_t* p, V16 v) { std::memcpy(p, &v, sizeof v); }

V16 Splat(uint8_t b) {
  V16 v;
  std::memset(&v, b, sizeof v);
  return v;
}

// Multiplies every lane by alpha: shift, and reduce the lanes whose top bit fell out.
V16 Times2(V16 v) {
  const V16 carry = reinterpret_cast<V16>(reinterpret_cast<S16>(v) < S16{});
  return (v + v) ^ (carry & Splat(0x1D));
}

V16 TimesConstant(V16 v, uint8_t c) {
  V16 r{};
  for (int b = 0; b < 8; ++b) {
    if ((c >> b) & 1) r ^= v;
    v = Times2(v);
  }
  return r;
}

// ---- Reed-Solomon product code ----
// Each codeword c_0..c_(n-1) ends in two parity bytes and satisfies
// sum c_i = 0 and sum alpha^(n-1-i) c_i = 0. With s0 = the sum of the data bytes
// and s1 = their weighted sum, the parity is p0 = (s0 + s1) / (1 + alpha),
// p1 = s0 + p0.

constexpr int RowBytes = 86;  // 43 words in two byte planes
constexpr int PRows = 24;     // user area rows; two more rows hold the P parity
constexpr int PVectors = 6;   // 96 bytes cover a row of 86

// P: codeword m is column m of the 24 rows at byte 12; lanes run along a row.
void WritePPortable(uint8_t* sector) {
  const Field& f = Gf();
  V16 horner[PVectors] = {};
  V16 sum[PVectors] = {};
  for (int k = 0; k < PRows; ++k) {
    // Lanes 86 to 95 read the next row's first bytes (at most up to byte 2085)
    // and are thrown away.
    const uint8_t* row = sector + SectorHeaderAt + RowBytes * k;
    for (int i = 0; i < PVectors; ++i) {
      const V16 x = Load(row + 16 * i);
      horner[i] = Times2(horner[i]) ^ x;
      sum[i] ^= x;
    }
  }
  uint8_t p0[16 * PVectors];
  uint8_t p1[16 * PVectors];
  for (int i = 0; i < PVectors; ++i) {
    // Horner gave weights alpha^(23-k); the codeword's are alpha^(25-k).
    const V16 weighted = Times2(Times2(horner[i]));
    const V16 first = TimesConstant(sum[i] ^ weighted, f.inverseOf3);
    Store(p0 + 16 * i, first);
    Store(p1 + 16 * i, sum[i] ^ first);
  }
  std::memcpy(sector + EccPAt, p0, RowBytes);
  std::memcpy(sector + EccPAt + RowBytes, p1, RowBytes);
}

// Q: the 26 rows (24 of data, 2 of P parity) as words w = 43 r + c. Diagonal
// codeword j takes the word of row (j + c) mod 26, column c, for c = 0..42, with
// weight alpha^(42-c) before the final alpha^2. Row r is accumulated into a
// line of 68 words at word offset t = 25 - r + c, so that diagonal j collects
// the places t = 25 - j (mod 26). The weight splits as alpha^(67-t) alpha^(-r):
// the row part is applied by a Horner step per row over the whole line, the place
// part once at the end. So every row is a plain vector load at offset 88 r - 38
// from the line's start, masked to the row's own bytes.
constexpr int QRows = 26;
constexpr int LineWords = 68;
constexpr int LineVectors = 9;  // 144 bytes cover the line's 136

struct QMasks {
  V16 mask[QRows][LineVectors];
  int first[QRows];  // vectors of the line that row r touches
  int last[QRows];
};

const QMasks& Masks() {
  static const QMasks masks = [] {
    QMasks m{};
    for (int r = 0; r < QRows; ++r) {
      const int begin = 2 * (25 - r);
      const int end = begin + RowBytes;
      m.first[r] = begin / 16;
      m.last[r] = (end - 1) / 16;
      for (int i = 0; i < LineVectors; ++i) {
        uint8_t bytes[16];
        for (int e = 0; e < 16; ++e) {
          const int at = 16 * i + e;
          bytes[e] = at >= begin && at < end ? 0xFF : 0x00;
        }
        m.mask[r][i] = Load(bytes);
      }
    }
    return m;
  }();
  return masks;
}

void WriteQPortable(uint8_t* sector) {
  const Field& f = Gf();
  const QMasks& m = Masks();
  V16 horner[LineVectors] = {};
  V16 sum[LineVectors] = {};
  for (int r = 0; r < QRows; ++r) {
    for (int i = 0; i < LineVectors; ++i) horner[i] = Times2(horner[i]);
    // Line byte x of row r is sector byte 88 r + x - 38; the first vector a row
    // touches starts at byte 10 or later, the last ends by byte 2258.
    const uint8_t* base = sector + 88 * r - 38;
    for (int i = m.first[r]; i <= m.last[r]; ++i) {
      const V16 x = Load(base + 16 * i) & m.mask[r][i];
      horner[i] ^= x;
      sum[i] ^= x;
    }
  }
  uint8_t weighted[16 * LineVectors];
  uint8_t plain[16 * LineVectors];
  for (int i = 0; i < LineVectors; ++i) {
    Store(weighted + 16 * i, horner[i]);
    Store(plain + 16 * i, sum[i]);
  }
  // The Horner steps left weights alpha^(25-r); with alpha^(42-t) at place t and
  // the codeword's final alpha^2 each word has its weight alpha^(44-c).
  for (int j = 0; j < 26; ++j) {
    for (int plane = 0; plane < 2; ++plane) {
      uint8_t s0 = 0;
      uint8_t s1 = 0;
      for (int t = 25 - j; t < LineWords; t += 26) {
        s0 ^= plain[2 * t + plane];
        s1 ^= Mul(weighted[2 * t + plane], (44 - t + 255) % 255, f);
      }
      const uint8_t q0 = Mul(static_cast<uint8_t>(s0 ^ s1), f.log[f.inverseOf3], f);
      const int codeword = 2 * j + plane;
      sector[EccQAt + codeword] = q0;
      sector[EccQAt + 52 + codeword] = static_cast<uint8_t>(s0 ^ q0);
    }
  }
}

// ---- The same in 32-byte vectors, chosen at run time ----

#if defined(VELTRANE_CLMUL_DISPATCH)

// Multiplication by one constant, in both forms the builds use: the products of
// the 16 low and the 16 high nibbles (twice, for both 128-bit lanes of pshufb),
// and the 8x8 bit matrix of GFNI's affine transform.
struct EccConstant {
  uint8_t low[32];
  uint8_t high[32];
  uint64_t matrix;
};

// The line of Q (see WriteQPortable), moved 14 bytes on so that every vector a
// row touches starts inside the sector: line byte y of row r is sector byte
// 88 r + y - 52.
constexpr int QLinePad = 14;
constexpr int QLineVectors = 5;
constexpr int QLineBytes = 32 * QLineVectors;

struct QRowPlan {
  int from[QLineVectors];  // sector offset of each vector's load
  uint8_t mask[QLineBytes];  // the row's own bytes
  // The same for the line in three 64-byte vectors, as byte masks.
  int wideFrom[3];
  uint64_t wideMask[3];
};

constexpr int EachStride = 64;  // bytes per bit of TimesEach's masks

struct EccTables {
  EccConstant alpha, inverseOf3, alpha44, alpha18, alphaMinus8;
  uint64_t toAes, fromAes;  // the field isomorphism to the AES field and back
  // The last factor of Q's place k (byte 2 k and 2 k + 1): alpha^(-k) / (1 + alpha),
  // in the AES field, and as one mask per bit.
  uint8_t eachAes[64];
  uint8_t eachBits[8 * EachStride];
  QRowPlan q[QRows];
  // For the 64-byte build: byte permutes that gather Q's three segments of the
  // line, and the one that puts places into codeword order.
  uint8_t wideSegment[3][64];
  uint8_t wideReverse[64];
};

uint8_t MulBits(uint8_t a, uint8_t b, unsigned polynomial) {
  unsigned product = 0;
  unsigned x = a;
  for (int bit = 0; bit < 8; ++bit) {
    if ((b >> bit) & 1) product ^= x;
    x <<= 1;
    if (x & 0x100) x ^= polynomial;
  }
  return static_cast<uint8_t>(product);
}

// The affine matrix of a GF(2)-linear map of bytes, given the images of the
// eight bits: output bit i comes from matrix byte 7 - i.
template <class Map>
uint64_t MatrixOf(Map map) {
  uint64_t matrix = 0;
  for (int i = 0; i < 8; ++i) {
    uint8_t row = 0;
    for (int j = 0; j < 8; ++j)
      if ((map(static_cast<uint8_t>(1u << j)) >> i) & 1) row = static_cast<uint8_t>(row | (1u << j));
    matrix |= static_cast<uint64_t>(row) << (8 * (7 - i));
  }
  return matrix;
}

EccConstant ConstantOf(uint8_t c) {
  EccConstant k{};
  for (int n = 0; n < 16; ++n) {
    k.low[n] = k.low[n + 16] = MulBits(c, static_cast<uint8_t>(n), 0x11D);
    k.high[n] = k.high[n + 16] = MulBits(c, static_cast<uint8_t>(n << 4), 0x11D);
  }
  k.matrix = MatrixOf([c](uint8_t x) { return MulBits(c, x, 0x11D); });
  return k;
}

const EccTables& Tables() {
  static const EccTables tables = [] {
    const Field& f = Gf();
    EccTables t{};
    auto power = [&f](int n) { return f.exp[((n % 255) + 255) % 255]; };
    t.alpha = ConstantOf(2);
    t.inverseOf3 = ConstantOf(f.inverseOf3);
    t.alpha44 = ConstantOf(power(44));
    t.alpha18 = ConstantOf(power(18));
    t.alphaMinus8 = ConstantOf(power(-8));
    // beta: a root of x^8 + x^4 + x^3 + x^2 + 1 in the AES field. Sending
    // alpha^j to beta^j keeps products, since both are roots of that polynomial.
    uint8_t beta = 2;
    for (unsigned b = 2; b < 256; ++b) {
      const uint8_t x = static_cast<uint8_t>(b);
      uint8_t powers[9] = {1};
      for (int j = 1; j <= 8; ++j) powers[j] = MulBits(powers[j - 1], x, 0x11B);
      if ((powers[8] ^ powers[4] ^ powers[3] ^ powers[2] ^ powers[0]) == 0) {
        beta = x;
        break;
      }
    }
    auto toAes = [beta](uint8_t x) {
      uint8_t r = 0;
      uint8_t p = 1;
      for (int j = 0; j < 8; ++j, p = MulBits(p, beta, 0x11B))
        if ((x >> j) & 1) r ^= p;
      return r;
    };
    uint8_t fromAes[256] = {};
    for (unsigned x = 0; x < 256; ++x) fromAes[toAes(static_cast<uint8_t>(x))] = static_cast<uint8_t>(x);
    t.toAes = MatrixOf(toAes);
    t.fromAes = MatrixOf([&fromAes](uint8_t x) { return fromAes[x]; });
    for (int byte = 0; byte < 64; ++byte) {
      const int k = byte / 2;
      const uint8_t each = k < 26 ? Mul(power(-k), f.log[f.inverseOf3], f) : 0;
      t.eachAes[byte] = toAes(each);
      for (int b = 0; b < 8; ++b) t.eachBits[EachStride * b + byte] = (each >> b) & 1 ? 0xFF : 0x00;
    }
    // Segments 0 and 1 are read from line vectors 0-1 and 1-2, segment 2 from 1-2.
    for (int b = 0; b < 64; ++b) {
      t.wideSegment[0][b] = static_cast<uint8_t>(QLinePad + b);
      t.wideSegment[1][b] = static_cast<uint8_t>(QLinePad + 52 + b - 64);
      t.wideSegment[2][b] = static_cast<uint8_t>(QLinePad + 104 + b - 64);
      t.wideReverse[b] = static_cast<uint8_t>(b < 52 ? 50 - (b & ~1) + (b & 1) : 0);
    }
    for (int r = 0; r < QRows; ++r) {
      const int begin = QLinePad + 2 * (25 - r);
      const int end = begin + RowBytes;
      for (int i = 0; i < QLineVectors; ++i) {
        const bool touched = 32 * i < end && 32 * i + 32 > begin;
        t.q[r].from[i] = touched ? 88 * r + 32 * i - 52 : 0;
        for (int e = 0; e < 32; ++e) {
          const int y = 32 * i + e;
          t.q[r].mask[y] = y >= begin && y < end ? 0xFF : 0x00;
        }
      }
      for (int i = 0; i < 3; ++i) {
        const bool touched = 64 * i < end && 64 * i + 64 > begin;
        t.q[r].wideFrom[i] = touched ? 88 * r + 64 * i - 52 : 0;
        for (int e = 0; e < 64; ++e) {
          const int y = 64 * i + e;
          if (y >= begin && y < end) t.q[r].wideMask[i] |= uint64_t{1} << e;
        }
      }
    }
    return t;
  }();
  return tables;
}

#define VELTRANE_ECC_AVX512 0
#define VELTRANE_ECC_GFNI 0
#define VELTRANE_ECC_TARGET __attribute__((target("avx2")))
namespace avx2 {
#include "SectorEccKernels.inc"
}  // namespace avx2
#undef VELTRANE_ECC_TARGET
#undef VELTRANE_ECC_GFNI

#define VELTRANE_ECC_GFNI 1
#define VELTRANE_ECC_TARGET __attribute__((target("avx2,gfni")))
namespace gfni {
#include "SectorEccKernels.inc"
}  // namespace gfni
#undef VELTRANE_ECC_TARGET
#undef VELTRANE_ECC_AVX512

#define VELTRANE_ECC_AVX512 1
#define VELTRANE_ECC_TARGET __attribute__((target("avx2,gfni,avx512f,avx512bw,avx512vbmi")))
namespace avx512 {
#include "SectorEccKernels.inc"
}  // namespace avx512
#undef VELTRANE_ECC_TARGET
#undef VELTRANE_ECC_AVX512
#undef VELTRANE_ECC_GFNI

#endif  // VELTRANE_CLMUL_DISPATCH

// ---- EDC ----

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

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t EdcBytes(uint32_t crc, const uint8_t* p, size_t n, const EdcTables& t) {
  for (; n >= 8; n -= 8, p += 8) {
    crc ^= Load32(p);
    const uint32_t high = Load32(p + 4);
    crc = t.slice[7][crc & 0xFF] ^ t.slice[6][(crc >> 8) & 0xFF] ^ t.slice[5][(crc >> 16) & 0xFF] ^
          t.slice[4][crc >> 24] ^ t.slice[3][high & 0xFF] ^ t.slice[2][(high >> 8) & 0xFF] ^
          t.slice[1][(high >> 16) & 0xFF] ^ t.slice[0][high >> 24];
  }
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t.slice[0][(crc ^ *p) & 0xFF];
  return crc;
}

#if defined(VELTRANE_CLMUL_DISPATCH)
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
using EccFn = void (*)(uint8_t*);

// The EDC of n bytes that are also copied to `copyTo`.
using EdcCopyFn = uint32_t (*)(const uint8_t*, size_t, uint8_t* copyTo);

struct EdcBuild {
  EdcKind kind;
  EdcFn fn;
  EdcCopyFn copy;
};

struct EccBuild {
  EccKind kind;
  EccFn p;
  EccFn q;
};

// Best first: the first one the processor runs is used.
const EdcBuild edcBuilds[] = {
#if defined(VELTRANE_CLMUL_DISPATCH)
    {EdcKind::Vpclmul512, EdcVpclmul512, EdcVpclmul512Copy},
    {EdcKind::Vpclmul, EdcVpclmul, EdcVpclmulCopy},
    {EdcKind::Clmul, EdcClmul, EdcClmulCopy},
#endif
    {EdcKind::Portable, SectorEdcPortable, EdcPortableCopy},
};

const EccBuild eccBuilds[] = {
#if defined(VELTRANE_CLMUL_DISPATCH)
    {EccKind::Avx512Gfni, avx512::WriteP, avx512::WriteQ},
    {EccKind::Gfni, gfni::WriteP, gfni::WriteQ},
    {EccKind::Avx2, avx2::WriteP, avx2::WriteQ},
#endif
    {EccKind::Portable, WritePPortable, WriteQPortable},
};

#if defined(VELTRANE_CLMUL_DISPATCH)
bool Runs(EdcKind kind) {
  __builtin_cpu_init();
  switch (kind) {
    case EdcKind::Vpclmul512:
      // No processor with both lowers its clock much for 512-bit instructions.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
             __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw");
    case EdcKind::Vpclmul:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
             __builtin_cpu_supports("vpclmulqdq");
    case EdcKind::Clmul:
      return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    case EdcKind::Portable:
      return true;
  }
  return false;
}

bool Runs(EccKind kind) {
  __builtin_cpu_init();
  switch (kind) {
    case EccKind::Avx512Gfni:
      // Every processor with both came after the Xeons whose clock 512-bit
      // instructions lower.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni") &&
             __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
    case EccKind::Gfni:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni");
    case EccKind::Avx2:
      return __builtin_cpu_supports("avx2");
    case EccKind::Portable:
      return true;
  }
  return false;
}
#else
bool Runs(EdcKind kind) { return kind == EdcKind::Portable; }
bool Runs(EccKind kind) { return kind == EccKind::Portable; }
#endif

template <class Build, size_t N>
const Build* Best(const Build (&builds)[N]) {
  for (const Build& b : builds)
    if (Runs(b.kind)) return &b;
  return &builds[N - 1];
}

template <class Build, size_t N, class Kind>
const Build* Find(const Build (&builds)[N], Kind kind) {
  for (const Build& b : builds)
    if (b.kind == kind && Runs(kind)) return &b;
  return nullptr;
}

std::atomic<const EdcBuild*>& ActiveEdc() {
  static std::atomic<const EdcBuild*> active{Best(edcBuilds)};
  return active;
}

std::atomic<const EccBuild*>& ActiveEcc() {
  static std::atomic<const EccBuild*> active{Best(eccBuilds)};
  return active;
}

struct HeaderEdcTables {
  uint32_t sync;  // of the sync field and a zero header, followed by 2048 zeros
  uint32_t byte[4][256];  // of header byte i alone, followed by 2048 zeros
};

const HeaderEdcTables& HeaderEdc() {
  static const HeaderEdcTables tables = [] {
    HeaderEdcTables h{};
    uint8_t bytes[Mode1EdcAt] = {};
    std::memcpy(bytes, SyncPattern, SyncLength);
    h.sync = SectorEdcPortable(bytes, Mode1EdcAt);
    std::memset(bytes, 0, SyncLength);
    uint32_t bit[4][8];
    for (int i = 0; i < 4; ++i)
      for (int b = 0; b < 8; ++b) {
        bytes[SectorHeaderAt + i] = static_cast<uint8_t>(1u << b);
        bit[i][b] = SectorEdcPortable(bytes, Mode1EdcAt);
        bytes[SectorHeaderAt + i] = 0;
      }
    for (int i = 0; i < 4; ++i)
      for (unsigned v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
          if ((v >> b) & 1) h.byte[i][v] ^= bit[i][b];
    return h;
  }();
  return tables;
}

uint8_t Bcd(int value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

}  // namespace

void WriteSyncField(uint8_t* sector) { std::memcpy(sector, SyncPattern, SyncLength); }

void WriteSectorHeader(uint8_t* sector, int64_t lba, uint8_t mode) {
  const int64_t address = lba + LbaToAddressOffset;
  const int64_t frames = address < 0 ? 0 : address;
  const int minute = static_cast<int>((frames / (60 * 75)) % 160);
  sector[SectorHeaderAt] = Bcd(minute);
  sector[SectorHeaderAt + 1] = Bcd(static_cast<int>((frames / 75) % 60));
  sector[SectorHeaderAt + 2] = Bcd(static_cast<int>(frames % 75));
  sector[SectorHeaderAt + 3] = mode;
}

uint32_t SectorEdcPortable(const uint8_t* data, size_t length) {
  return EdcBytes(0, data, length, Edc());
}

uint32_t SectorEdc(const uint8_t* data, size_t length) {
  return ActiveEdc().load(std::memory_order_relaxed)->fn(data, length);
}

void WriteSectorEcc(uint8_t* sector) {
  const EccBuild* ecc = ActiveEcc().load(std::memory_order_relaxed);
  ecc->p(sector);
  ecc->q(sector);
}

void WriteSectorEccPortable(uint8_t* sector) {
  WritePPortable(sector);
  WriteQPortable(sector);
}

bool SelectEdcForTesting(EdcKind kind) {
  const EdcBuild* build = Find(edcBuilds, kind);
  if (build == nullptr) return false;
  ActiveEdc().store(build, std::memory_order_relaxed);
  return true;
}

bool SelectEccForTesting(EccKind kind) {
  const EccBuild* build = Find(eccBuilds, kind);
  if (build == nullptr) return false;
  ActiveEcc().store(build, std::memory_order_relaxed);
  return true;
}

void BuildMode1Sector(uint8_t* sector, const uint8_t* userData, int64_t lba) {
  WriteSyncField(sector);
  WriteSectorHeader(sector, lba, 1);
  // No initial value and no final XOR: the EDC of the whole is that of the user
  // data alone (leading zeros add nothing) plus that of the first 16 bytes
  // followed by 2048 zeros, which the header tables give.
  const HeaderEdcTables& h = HeaderEdc();
  const EdcBuild* build = ActiveEdc().load(std::memory_order_relaxed);
  const uint32_t edc = build->copy(userData, BlockSize, sector + Mode1DataAt) ^ h.sync ^
                       h.byte[0][sector[12]] ^ h.byte[1][sector[13]] ^ h.byte[2][sector[14]] ^
                       h.byte[3][sector[15]];
  for (int i = 0; i < 4; ++i) sector[Mode1EdcAt + i] = static_cast<uint8_t>(edc >> (8 * i));
  std::memset(sector + Mode1ZeroAt, 0, EccPAt - Mode1ZeroAt);
  WriteSectorEcc(sector);
}
