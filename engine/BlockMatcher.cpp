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

std::atomic<int32_t> SignatureStep{1};

namespace {

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int32_t CurrentStep() {
  // Anything but a positive step would never advance; treat it as 1.
  const int32_t step = SignatureStep.load(std::memory_order_relaxed);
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

// The complement of the scrambler under each byte of a block, one row per mode.
// A signature's bytes 1 to 10 equal the row there. Aligned to cache lines, like
// the file scanner's buffer, so that no vector load straddles two lines.
struct Complements {
  alignas(64) uint8_t rows[2][BlockSize];
};

const uint8_t* ComplementRow(int32_t mode) {
  static const Complements table = [] {
    Complements t{};
    for (int32_t m : {Mode1, Mode2XA})
      for (int i = 0; i < BlockSize; ++i)
        t.rows[m - 1][i] = static_cast<uint8_t>(~ScramblerSequence[ScrambleOffset(m) + i]);
    return t;
  }();
  return table.rows[mode - 1];
}

bool SameWord(const uint8_t* data, const uint8_t* row) { return Load32(data) == Load32(row); }

// The word scan: aligned 32-bit words of data equal to the complement row's word
// there. `bytes` is a multiple of 4. With one mode, both rows are the same.
using AnyWordFn = bool (*)(const uint8_t* data, int32_t bytes, const uint8_t* c1, const uint8_t* c2);
// Bit i set: the word at 4 i of these 64 bytes is such a word.
using WordsMaskFn = uint32_t (*)(const uint8_t* data, const uint8_t* row);

struct WordScan {
  AnyWordFn one;
  AnyWordFn both;
  WordsMaskFn mask64;
};

// No early exit in the scans: a clean block, nearly every block, is read to its
// end anyway, and a branch per word would cost more than it saves.
template <bool Both>
bool AnyWordPlain(const uint8_t* data, int32_t bytes, const uint8_t* c1, const uint8_t* c2) {
  bool any = false;
  for (int32_t q = 0; q < bytes; q += 4) {
    any |= SameWord(data + q, c1 + q);
    if constexpr (Both) any |= SameWord(data + q, c2 + q);
  }
  return any;
}

uint32_t WordsMaskPlain(const uint8_t* data, const uint8_t* row) {
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(SameWord(data + 4 * i, row + 4 * i)) << i;
  return bits;
}

constexpr WordScan plainScan{AnyWordPlain<false>, AnyWordPlain<true>, WordsMaskPlain};

#if defined(__SSE2__)
__m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <bool Both>
__m128i HitsSse2(const uint8_t* data, const uint8_t* c1, const uint8_t* c2) {
  const __m128i x = Load128(data);
  __m128i hits = _mm_cmpeq_epi32(x, Load128(c1));
  if constexpr (Both) hits = _mm_or_si128(hits, _mm_cmpeq_epi32(x, Load128(c2)));
  return hits;
}

template <bool Both>
bool AnyWordSse2(const uint8_t* data, int32_t bytes, const uint8_t* c1, const uint8_t* c2) {
  __m128i acc = _mm_setzero_si128();
  int32_t q = 0;
  // Four vectors OR-ed as a tree, so that the accumulator is no long chain.
  for (; q + 64 <= bytes; q += 64) {
    const __m128i a = _mm_or_si128(HitsSse2<Both>(data + q, c1 + q, c2 + q),
                                   HitsSse2<Both>(data + q + 16, c1 + q + 16, c2 + q + 16));
    const __m128i b = _mm_or_si128(HitsSse2<Both>(data + q + 32, c1 + q + 32, c2 + q + 32),
                                   HitsSse2<Both>(data + q + 48, c1 + q + 48, c2 + q + 48));
    acc = _mm_or_si128(acc, _mm_or_si128(a, b));
  }
  for (; q + 16 <= bytes; q += 16) acc = _mm_or_si128(acc, HitsSse2<Both>(data + q, c1 + q, c2 + q));
  return _mm_movemask_epi8(acc) != 0 || AnyWordPlain<Both>(data + q, bytes - q, c1 + q, c2 + q);
}

uint32_t WordsMaskSse2(const uint8_t* data, const uint8_t* row) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i hits = HitsSse2<false>(data + 16 * i, row + 16 * i, nullptr);
    bits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(hits))) << (4 * i);
  }
  return bits;
}

constexpr WordScan sse2Scan{AnyWordSse2<false>, AnyWordSse2<true>, WordsMaskSse2};
#endif

#if defined(VELTRANE_X86_DISPATCH)
// Built for AVX2 and AVX-512 whatever the build's baseline; only called after the
// processor has said it has them.
#define VELTRANE_TARGET_AVX2 __attribute__((target("avx2")))

VELTRANE_TARGET_AVX2 inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool Both>
VELTRANE_TARGET_AVX2 inline __m256i HitsAvx2(const uint8_t* data, const uint8_t* c1, const uint8_t* c2) {
  const __m256i x = Load256(data);
  __m256i hits = _mm256_cmpeq_epi32(x, Load256(c1));
  if constexpr (Both) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi32(x, Load256(c2)));
  return hits;
}

template <bool Both>
VELTRANE_TARGET_AVX2 bool AnyWordAvx2(const uint8_t* data, int32_t bytes, const uint8_t* c1,
                                      const uint8_t* c2) {
  __m256i acc = _mm256_setzero_si256();
  int32_t q = 0;
  for (; q + 128 <= bytes; q += 128) {
    const __m256i a = _mm256_or_si256(HitsAvx2<Both>(data + q, c1 + q, c2 + q),
                                      HitsAvx2<Both>(data + q + 32, c1 + q + 32, c2 + q + 32));
    const __m256i b = _mm256_or_si256(HitsAvx2<Both>(data + q + 64, c1 + q + 64, c2 + q + 64),
                                      HitsAvx2<Both>(data + q + 96, c1 + q + 96, c2 + q + 96));
    acc = _mm256_or_si256(acc, _mm256_or_si256(a, b));
  }
  for (; q + 32 <= bytes; q += 32) acc = _mm256_or_si256(acc, HitsAvx2<Both>(data + q, c1 + q, c2 + q));
  return !_mm256_testz_si256(acc, acc) || AnyWordSse2<Both>(data + q, bytes - q, c1 + q, c2 + q);
}

VELTRANE_TARGET_AVX2 uint32_t WordsMaskAvx2(const uint8_t* data, const uint8_t* row) {
  const __m256i low = HitsAvx2<false>(data, row, nullptr);
  const __m256i high = HitsAvx2<false>(data + 32, row + 32, nullptr);
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(low))) |
         static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(high))) << 8;
}

constexpr WordScan avx2Scan{AnyWordAvx2<false>, AnyWordAvx2<true>, WordsMaskAvx2};

#define VELTRANE_TARGET_AVX512 __attribute__((target("avx2,avx512f")))

template <bool Both>
VELTRANE_TARGET_AVX512 inline uint32_t HitsAvx512(const uint8_t* data, const uint8_t* c1,
                                                  const uint8_t* c2) {
  const __m512i x = _mm512_loadu_si512(data);
  uint32_t hits = _mm512_cmpeq_epi32_mask(x, _mm512_loadu_si512(c1));
  if constexpr (Both) hits |= _mm512_cmpeq_epi32_mask(x, _mm512_loadu_si512(c2));
  return hits;
}

template <bool Both>
VELTRANE_TARGET_AVX512 bool AnyWordAvx512(const uint8_t* data, int32_t bytes, const uint8_t* c1,
                                          const uint8_t* c2) {
  uint32_t acc = 0;
  int32_t q = 0;
  for (; q + 256 <= bytes; q += 256) {
    acc |= (HitsAvx512<Both>(data + q, c1 + q, c2 + q) |
            HitsAvx512<Both>(data + q + 64, c1 + q + 64, c2 + q + 64)) |
           (HitsAvx512<Both>(data + q + 128, c1 + q + 128, c2 + q + 128) |
            HitsAvx512<Both>(data + q + 192, c1 + q + 192, c2 + q + 192));
  }
  for (; q + 64 <= bytes; q += 64) acc |= HitsAvx512<Both>(data + q, c1 + q, c2 + q);
  return acc != 0 || AnyWordAvx2<Both>(data + q, bytes - q, c1 + q, c2 + q);
}

VELTRANE_TARGET_AVX512 uint32_t WordsMaskAvx512(const uint8_t* data, const uint8_t* row) {
  return HitsAvx512<false>(data, row, nullptr);
}

constexpr WordScan avx512Scan{AnyWordAvx512<false>, AnyWordAvx512<true>, WordsMaskAvx512};

bool Has(WordScanKind kind) {
  // May run before the C library's constructors have set up the CPU model.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  return kind == WordScanKind::Avx2 ? avx2 : avx2 && __builtin_cpu_supports("avx512f");
}

// Xeons before Ice Lake lower the clock of the whole core while 512-bit
// instructions run, which costs the copy from the page cache more than the scan
// gains; they, and anything else without AVX512-VBMI2, keep to AVX2. AMD's
// processors have no such penalty.
bool Avx512Pays() {
  return Has(WordScanKind::Avx512) &&
         (__builtin_cpu_is("amd") || __builtin_cpu_supports("avx512vbmi2"));
}
#endif

const WordScan* BestWordScan() {
#if defined(VELTRANE_X86_DISPATCH)
  if (Avx512Pays()) return &avx512Scan;
  if (Has(WordScanKind::Avx2)) return &avx2Scan;
#endif
#if defined(__SSE2__)
  return &sse2Scan;
#else
  return &plainScan;
#endif
}

std::atomic<const WordScan*>& ActiveWordScan() {
  static std::atomic<const WordScan*> active{BestWordScan()};
  return active;
}

const WordScan& CurrentWordScan() { return *ActiveWordScan().load(std::memory_order_relaxed); }

}  // namespace

bool SelectWordScanForTesting(WordScanKind kind) {
  const WordScan* scan = nullptr;
  switch (kind) {
    case WordScanKind::Plain:
      scan = &plainScan;
      break;
    case WordScanKind::Sse2:
#if defined(__SSE2__)
      scan = &sse2Scan;
#endif
      break;
    case WordScanKind::Avx2:
#if defined(VELTRANE_X86_DISPATCH)
      if (Has(kind)) scan = &avx2Scan;
#endif
      break;
    case WordScanKind::Avx512:
#if defined(VELTRANE_X86_DISPATCH)
      if (Has(kind)) scan = &avx512Scan;
#endif
      break;
  }
  if (scan == nullptr) return false;
  ActiveWordScan().store(scan, std::memory_order_relaxed);
  return true;
}

bool BlockMayHoldSignature(const uint8_t* data, int32_t length, ModeMask modeMask) {
  const int32_t n = std::min(length, BlockSize);
  if (n < SyncLength) return false;
  const int32_t bytes = n & ~3;
  const uint8_t* c1 = ComplementRow(Mode1);
  const uint8_t* c2 = ComplementRow(Mode2XA);
  const WordScan& scan = CurrentWordScan();
  switch (modeMask & (Mode1 | Mode2XA)) {
    case Mode1:
      return scan.one(data, bytes, c1, c1);
    case Mode2XA:
      return scan.one(data, bytes, c2, c2);
    case Mode1 | Mode2XA:
      return scan.both(data, bytes, c1, c2);
    default:
      return false;
  }
}

bool SignatureEquals(const uint8_t* window, const SignatureEntry& entry) {
  return ((Load32(window) ^ Load32(entry)) | (Load32(window + 4) ^ Load32(entry + 4)) |
          (Load32(window + 8) ^ Load32(entry + 8))) == 0;
}

int32_t ScanBlockReference(const uint8_t* data, int32_t length, int32_t mode,
                           const ScanContext* context) {
  const int offset = ScrambleOffset(mode);
  if (offset < 0) return BadMode;
  const int32_t n = std::min(length, BlockSize);
  const int32_t step = CurrentStep();
  int32_t result = NotFound;
  for (int32_t p = 0; p + SyncLength <= n; p += step) {
    if (SignatureEquals(data + p, SignatureTable[offset + p]) && Report(context, p, mode, result))
      return p;
  }
  return result;
}

// Bytes 1 to 10 of the sync field are FF, so a signature's bytes 1 to 10 are the
// complements of the scrambler bytes under them. Any 10 consecutive bytes hold one
// 4-aligned 32-bit word, so every hit leaves an aligned word equal to the
// complement row's at most 7 bytes behind its start. The scan looks for such
// words and confirms the few positions in front of them with the table.
int32_t ScanBlock(const uint8_t* data, int32_t length, int32_t mode, const ScanContext* context) {
  const int offset = ScrambleOffset(mode);
  if (offset < 0) return BadMode;
  const int32_t n = std::min(length, BlockSize);
  if (n < SyncLength) return NotFound;
  const uint8_t* row = ComplementRow(mode);
  const WordScan& scan = CurrentWordScan();
  // Nearly every block has no such word at all: one quick pass settles it.
  if (!scan.one(data, n & ~3, row, row)) return NotFound;

  const int32_t step = CurrentStep();
  const int32_t lastStart = n - SyncLength;
  int32_t result = NotFound;
  int32_t next = 0;  // lowest position not yet tested: each is tested once, in order

  // Tests the positions from..to not tested yet, ascending. Returns the position
  // at which the scan stops, or -1 to go on.
  auto confirm = [&](int32_t from, int32_t to) -> int32_t {
    int32_t p = std::max(from, next);
    const int32_t last = std::min(to, lastStart);
    // Round up to a tested position; steps are powers of two but for odd callers.
    p = (step & (step - 1)) == 0 ? (p + step - 1) & -step : (p + step - 1) / step * step;
    for (; p <= last; p += step) {
      if (SignatureEquals(data + p, SignatureTable[offset + p]) && Report(context, p, mode, result))
        return p;
    }
    next = std::max(next, to + 1);
    return -1;
  };

  // A word at q can belong to hits at q - 7 to q - 1. For 64 bytes at a time the
  // positions from the first such word's to the last one's are tested in one
  // run: those between that no word covers cannot match, and data full of
  // near-misses then costs about what the plain compare of every position does.
  int32_t q = 0;
  for (; q + 64 <= n; q += 64) {
    const uint32_t bits = scan.mask64(data + q, row + q);
    if (bits == 0) continue;
    const int32_t first = q + 4 * std::countr_zero(bits);
    const int32_t last = q + 4 * (31 - std::countl_zero(bits));
    const int32_t stop = confirm(first - 7, last - 1);
    if (stop >= 0) return stop;
  }
  for (; q + 4 <= n; q += 4) {
    if (SameWord(data + q, row + q)) {
      const int32_t stop = confirm(q - 7, q - 1);
      if (stop >= 0) return stop;
    }
  }
  return result;
}
