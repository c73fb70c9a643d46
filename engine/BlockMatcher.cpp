#include "BlockMatcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELTRANE_AVX2 1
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

// The word scan: aligned 32-bit words of data that are the complement of the
// scrambler words under them. `bytes` is a multiple of 4; the scrambler slices
// are read exactly as far as the data. With one mode, both slices are the same.
using AnyWordFn = bool (*)(const uint8_t* data, int32_t bytes, const uint8_t* s1, const uint8_t* s2);
// Bit i set: the word at 4 i of these 64 bytes is such a word.
using WordsMaskFn = uint32_t (*)(const uint8_t* data, const uint8_t* scrambler);

struct WordScan {
  AnyWordFn one;
  AnyWordFn both;
  WordsMaskFn mask64;
};

bool AllOnes(const uint8_t* data, const uint8_t* scrambler) {
  return (Load32(data) ^ Load32(scrambler)) == 0xFFFFFFFFu;
}

// No early exit in the scans: a clean block, nearly every block, is read to its
// end anyway, and a branch per word would cost more than it saves.
template <bool Both>
bool AnyWordPlain(const uint8_t* data, int32_t bytes, const uint8_t* s1, const uint8_t* s2) {
  bool any = false;
  for (int32_t q = 0; q < bytes; q += 4) {
    any |= AllOnes(data + q, s1 + q);
    if constexpr (Both) any |= AllOnes(data + q, s2 + q);
  }
  return any;
}

uint32_t WordsMaskPlain(const uint8_t* data, const uint8_t* scrambler) {
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(AllOnes(data + 4 * i, scrambler + 4 * i)) << i;
  return bits;
}

constexpr WordScan plainScan{AnyWordPlain<false>, AnyWordPlain<true>, WordsMaskPlain};

#if defined(__SSE2__)
__m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <bool Both>
__m128i HitsSse2(const uint8_t* data, const uint8_t* s1, const uint8_t* s2) {
  const __m128i ones = _mm_set1_epi32(-1);
  const __m128i x = Load128(data);
  __m128i hits = _mm_cmpeq_epi32(_mm_xor_si128(x, Load128(s1)), ones);
  if constexpr (Both) hits = _mm_or_si128(hits, _mm_cmpeq_epi32(_mm_xor_si128(x, Load128(s2)), ones));
  return hits;
}

template <bool Both>
bool AnyWordSse2(const uint8_t* data, int32_t bytes, const uint8_t* s1, const uint8_t* s2) {
  __m128i acc = _mm_setzero_si128();
  int32_t q = 0;
  // Four vectors OR-ed as a tree, so that the accumulator is no long chain.
  for (; q + 64 <= bytes; q += 64) {
    const __m128i a = _mm_or_si128(HitsSse2<Both>(data + q, s1 + q, s2 + q),
                                   HitsSse2<Both>(data + q + 16, s1 + q + 16, s2 + q + 16));
    const __m128i b = _mm_or_si128(HitsSse2<Both>(data + q + 32, s1 + q + 32, s2 + q + 32),
                                   HitsSse2<Both>(data + q + 48, s1 + q + 48, s2 + q + 48));
    acc = _mm_or_si128(acc, _mm_or_si128(a, b));
  }
  for (; q + 16 <= bytes; q += 16) acc = _mm_or_si128(acc, HitsSse2<Both>(data + q, s1 + q, s2 + q));
  return _mm_movemask_epi8(acc) != 0 || AnyWordPlain<Both>(data + q, bytes - q, s1 + q, s2 + q);
}

uint32_t WordsMaskSse2(const uint8_t* data, const uint8_t* scrambler) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i hits = HitsSse2<false>(data + 16 * i, scrambler + 16 * i, nullptr);
    bits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(hits))) << (4 * i);
  }
  return bits;
}

constexpr WordScan sse2Scan{AnyWordSse2<false>, AnyWordSse2<true>, WordsMaskSse2};
#endif

#if defined(VELTRANE_AVX2)
// Built for AVX2 whatever the build's baseline; only called after the processor
// has said it has AVX2.
#define VELTRANE_TARGET_AVX2 __attribute__((target("avx2")))

VELTRANE_TARGET_AVX2 inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool Both>
VELTRANE_TARGET_AVX2 inline __m256i HitsAvx2(const uint8_t* data, const uint8_t* s1, const uint8_t* s2) {
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i x = Load256(data);
  __m256i hits = _mm256_cmpeq_epi32(_mm256_xor_si256(x, Load256(s1)), ones);
  if constexpr (Both)
    hits = _mm256_or_si256(hits, _mm256_cmpeq_epi32(_mm256_xor_si256(x, Load256(s2)), ones));
  return hits;
}

template <bool Both>
VELTRANE_TARGET_AVX2 bool AnyWordAvx2(const uint8_t* data, int32_t bytes, const uint8_t* s1,
                                      const uint8_t* s2) {
  __m256i acc = _mm256_setzero_si256();
  int32_t q = 0;
  for (; q + 128 <= bytes; q += 128) {
    const __m256i a = _mm256_or_si256(HitsAvx2<Both>(data + q, s1 + q, s2 + q),
                                      HitsAvx2<Both>(data + q + 32, s1 + q + 32, s2 + q + 32));
    const __m256i b = _mm256_or_si256(HitsAvx2<Both>(data + q + 64, s1 + q + 64, s2 + q + 64),
                                      HitsAvx2<Both>(data + q + 96, s1 + q + 96, s2 + q + 96));
    acc = _mm256_or_si256(acc, _mm256_or_si256(a, b));
  }
  for (; q + 32 <= bytes; q += 32) acc = _mm256_or_si256(acc, HitsAvx2<Both>(data + q, s1 + q, s2 + q));
  return !_mm256_testz_si256(acc, acc) || AnyWordSse2<Both>(data + q, bytes - q, s1 + q, s2 + q);
}

VELTRANE_TARGET_AVX2 uint32_t WordsMaskAvx2(const uint8_t* data, const uint8_t* scrambler) {
  const __m256i low = HitsAvx2<false>(data, scrambler, nullptr);
  const __m256i high = HitsAvx2<false>(data + 32, scrambler + 32, nullptr);
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(low))) |
         static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(high))) << 8;
}

constexpr WordScan avx2Scan{AnyWordAvx2<false>, AnyWordAvx2<true>, WordsMaskAvx2};

bool HasAvx2() {
  // May run before the C library's constructors have set up the CPU model.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

const WordScan* BestWordScan() {
#if defined(VELTRANE_AVX2)
  if (HasAvx2()) return &avx2Scan;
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
#if defined(VELTRANE_AVX2)
      if (HasAvx2()) scan = &avx2Scan;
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
  const uint8_t* s1 = ScramblerSequence + ScrambleOffset(Mode1);
  const uint8_t* s2 = ScramblerSequence + ScrambleOffset(Mode2XA);
  const WordScan& scan = CurrentWordScan();
  switch (modeMask & (Mode1 | Mode2XA)) {
    case Mode1:
      return scan.one(data, bytes, s1, s1);
    case Mode2XA:
      return scan.one(data, bytes, s2, s2);
    case Mode1 | Mode2XA:
      return scan.both(data, bytes, s1, s2);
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
// complements of the scrambler bytes under them: data XOR scrambler is all ones
// there. Any 10 consecutive bytes hold one 4-aligned 32-bit word, so every hit
// leaves an aligned all-ones word at most 7 bytes behind its start. The scan looks
// for such words and confirms the few positions in front of each with the table.
int32_t ScanBlock(const uint8_t* data, int32_t length, int32_t mode, const ScanContext* context) {
  const int offset = ScrambleOffset(mode);
  if (offset < 0) return BadMode;
  const int32_t n = std::min(length, BlockSize);
  if (n < SyncLength) return NotFound;
  const uint8_t* scrambler = ScramblerSequence + offset;
  const WordScan& scan = CurrentWordScan();
  // Nearly every block has no such word at all: one quick pass settles it.
  if (!scan.one(data, n & ~3, scrambler, scrambler)) return NotFound;

  const int32_t step = CurrentStep();
  const int32_t lastStart = n - SyncLength;
  int32_t result = NotFound;
  int32_t next = 0;  // lowest position not yet tested: each is tested once, in order

  // Tests the positions a hit word at q can belong to. Returns the position at
  // which the scan stops, or -1 to go on.
  auto confirm = [&](int32_t q) -> int32_t {
    int32_t p = std::max(q - 7, next);
    const int32_t last = std::min(q - 1, lastStart);
    // Round up to a tested position; steps are powers of two but for odd callers.
    p = (step & (step - 1)) == 0 ? (p + step - 1) & -step : (p + step - 1) / step * step;
    for (; p <= last; p += step) {
      if (SignatureEquals(data + p, SignatureTable[offset + p]) && Report(context, p, mode, result))
        return p;
    }
    next = std::max(next, q);
    return -1;
  };

  int32_t q = 0;
  for (; q + 64 <= n; q += 64) {
    uint32_t bits = scan.mask64(data + q, scrambler + q);
    while (bits != 0) {
      const int word = std::countr_zero(bits);
      bits &= bits - 1;
      const int32_t stop = confirm(q + 4 * word);
      if (stop >= 0) return stop;
    }
  }
  for (; q + 4 <= n; q += 4) {
    if (AllOnes(data + q, scrambler + q)) {
      const int32_t stop = confirm(q);
      if (stop >= 0) return stop;
    }
  }
  return result;
}
