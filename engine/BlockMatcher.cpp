#include "BlockMatcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace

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
  const int32_t step = CurrentStep();
  const int32_t lastStart = n - SyncLength;
  const uint8_t* scrambler = ScramblerSequence + offset;
  int32_t result = NotFound;
  int32_t next = 0;  // lowest position not yet tested: each is tested once, in order

  // Tests the positions a hit word at q can belong to. Returns the position at
  // which the scan stops, or -1 to go on.
  auto confirm = [&](int32_t q) -> int32_t {
    int32_t p = std::max(q - 7, next);
    const int32_t last = std::min(q - 1, lastStart);
    p = (p + step - 1) / step * step;
    for (; p <= last; p += step) {
      if (SignatureEquals(data + p, SignatureTable[offset + p]) && Report(context, p, mode, result))
        return p;
    }
    next = std::max(next, q);
    return -1;
  };

  int32_t q = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi32(-1);
  for (; q + 16 <= n; q += 16) {
    const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(scrambler + q)));
    int bits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, ones)));
    while (bits != 0) {
      const int lane = std::countr_zero(static_cast<unsigned>(bits));
      bits &= bits - 1;
      const int32_t stop = confirm(q + 4 * lane);
      if (stop >= 0) return stop;
    }
  }
#endif
  for (; q + 4 <= n; q += 4) {
    if ((Load32(data + q) ^ Load32(scrambler + q)) == 0xFFFFFFFFu) {
      const int32_t stop = confirm(q);
      if (stop >= 0) return stop;
    }
  }
  return result;
}
