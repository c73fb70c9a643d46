#include "SectorParity.h"

#include <cstring>

#include "CpuFeatures.h"
#include "SectorLayout.h"

#if defined(VELTRANE_X86_KERNELS)
#include <immintrin.h>
#endif

namespace {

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

#if defined(VELTRANE_X86_KERNELS)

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
  // alpha^(25-r), the weight Horner's rule would give row r of Q, as GFNI
  // matrices: the 64-byte build weighs each row on its own.
  uint64_t rowWeight[QRows];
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
    for (int r = 0; r < QRows; ++r) t.rowWeight[r] = ConstantOf(power(25 - r)).matrix;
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
#include "SectorParityKernels.inc"
}  // namespace avx2
#undef VELTRANE_ECC_TARGET
#undef VELTRANE_ECC_GFNI

#define VELTRANE_ECC_GFNI 1
#define VELTRANE_ECC_TARGET __attribute__((target("avx2,gfni")))
namespace gfni {
#include "SectorParityKernels.inc"
}  // namespace gfni
#undef VELTRANE_ECC_TARGET
#undef VELTRANE_ECC_AVX512

#define VELTRANE_ECC_AVX512 1
#define VELTRANE_ECC_TARGET __attribute__((target("avx2,gfni,avx512f,avx512bw,avx512vbmi")))
namespace avx512 {
#include "SectorParityKernels.inc"
}  // namespace avx512
#undef VELTRANE_ECC_TARGET
#undef VELTRANE_ECC_AVX512
#undef VELTRANE_ECC_GFNI

#endif  // VELTRANE_X86_KERNELS

using EccFn = void (*)(uint8_t*);

struct EccBuild {
  EccKind kind;
  CpuFeatureSet needs;
  EccFn p;
  EccFn q;
};

// Best first. Every processor with both GFNI and AVX-512 came after the Xeons
// whose clock 512-bit instructions lower.
const EccBuild eccBuilds[] = {
#if defined(VELTRANE_X86_KERNELS)
    {EccKind::Avx512Gfni, CpuAvx2 | CpuGfni | CpuAvx512f | CpuAvx512bw | CpuAvx512vbmi, avx512::WriteP,
     avx512::WriteQ},
    {EccKind::Gfni, CpuAvx2 | CpuGfni, gfni::WriteP, gfni::WriteQ},
    {EccKind::Avx2, CpuAvx2, avx2::WriteP, avx2::WriteQ},
#endif
    {EccKind::Portable, 0, WritePPortable, WriteQPortable},
};

using EccDispatch = KernelDispatch<eccBuilds>;

}  // namespace

void WriteSectorEcc(uint8_t* sector) {
  const EccBuild& ecc = EccDispatch::Current();
  ecc.p(sector);
  ecc.q(sector);
}

void WriteSectorEccPortable(uint8_t* sector) {
  WritePPortable(sector);
  WriteQPortable(sector);
}

bool SelectEccForTesting(EccKind kind) { return EccDispatch::Select(kind); }

EccKind DefaultEccKind() { return EccDispatch::Best(); }
