#include "SectorMatcher.h"

#include <algorithm>
#include <cstring>

#include "BlockMatcher.h"
#include "LoadLe.h"
#include "SignatureTable.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int ScrambledAt = SyncLength;  // the scrambler starts right after the sync field
constexpr int LastTableStart = ScrambledAt + SignatureCount - 1;  // 2339

// The complement of the scrambler under each sector byte from 12 on: a run's
// bytes 1 to 10 scramble into FF, so they equal it there.
struct Complement {
  alignas(16) uint8_t bytes[RawSectorSize];
};

const Complement& ComplementRow() {
  static const Complement row = [] {
    Complement c{};
    for (int x = ScrambledAt; x < RawSectorSize; ++x)
      c.bytes[x] = static_cast<uint8_t>(~ScramblerSequence[x - ScrambledAt]);
    return c;
  }();
  return row;
}

// True when some 32-bit word at sector bytes 12, 16, ..., 2348 equals the
// complement's: any 10 bytes hold one such word, so a sector without one holds
// no run that the table covers. The block matcher cannot stand in for this: it
// is exact for runs that lie wholly inside a block, and runs here may start in
// the header or reach past the user data.
bool AnyComplementWord(const uint8_t* sector, const uint8_t* row) {
  bool any = LoadLe32(sector + ScrambledAt) == LoadLe32(row + ScrambledAt);
  int x = Mode1DataAt;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (; x + 16 <= RawSectorSize; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sector + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    acc = _mm_or_si128(acc, _mm_cmpeq_epi32(a, b));
  }
  any |= _mm_movemask_epi8(acc) != 0;
#endif
  for (; x + 4 <= RawSectorSize; x += 4) any |= LoadLe32(sector + x) == LoadLe32(row + x);
  return any;
}

// The scrambled stream from `from` to `from + count - 1`, where positions from
// 2352 on are the following bytes.
void Stream(const uint8_t* sector, const uint8_t* following, int from, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    const int x = from + i;
    out[i] = x < ScrambledAt        ? sector[x]
             : x < RawSectorSize    ? static_cast<uint8_t>(sector[x] ^ ScramblerSequence[x - ScrambledAt])
                                    : following[x - RawSectorSize];
  }
}

int MatchIn(const uint8_t* stream, int streamAt, int from, int to, int32_t* positions, int n) {
  for (int q = from; q <= to; ++q) {
    const uint8_t* w = stream + (q - streamAt);
    if (w[0] == 0x00 && w[1] == 0xFF && std::memcmp(w, SyncPattern, SyncLength) == 0) positions[n++] = q;
  }
  return n;
}

// Every run at 1 to 11 has a 00 or an FF at stream byte 12 (the first run's
// closing 00, the others' FF), and every run at 2340 to 2351 has one at byte 2351;
// other bytes there rule out all of them, which spares the byte-wise look nearly always.
bool MayEndOrContinueARun(const uint8_t* sector, int x) {
  const uint8_t b = static_cast<uint8_t>(sector[x] ^ ScramblerSequence[x - ScrambledAt]);
  return b == 0x00 || b == 0xFF;
}

}  // namespace

int FindSyncRuns(const uint8_t* sector, const uint8_t* following, int32_t* positions) {
  int n = 0;
  // Runs from bytes 1 to 11 overlap the sector's own sync and its header.
  if (MayEndOrContinueARun(sector, ScrambledAt)) {
    uint8_t head[2 * SyncLength];
    Stream(sector, following, 0, 2 * SyncLength, head);
    n = MatchIn(head, 0, 1, SyncLength - 1, positions, n);
  }

  const uint8_t* row = ComplementRow().bytes;
  if (AnyComplementWord(sector, row)) {
    int next = ScrambledAt;  // lowest position not yet tested
    for (int x = ScrambledAt; x + 4 <= RawSectorSize; x += 4) {
      if (LoadLe32(sector + x) != LoadLe32(row + x)) continue;
      // The word can belong to runs at x - 7 to x - 1.
      const int last = std::min(x - 1, LastTableStart);
      for (int q = std::max(x - 7, next); q <= last; ++q)
        if (SignatureEquals(sector + q, SignatureTable[q - ScrambledAt])) positions[n++] = q;
      next = std::max(next, last + 1);
    }
  }

  // 2340 has no table entry, and from 2341 on the run reaches into what follows.
  if (!MayEndOrContinueARun(sector, RawSectorSize - 1)) return n;
  uint8_t tail[2 * SyncLength];
  Stream(sector, following, LastTableStart + 1, 2 * SyncLength, tail);
  return MatchIn(tail, LastTableStart + 1, LastTableStart + 1, RawSectorSize - 1, positions, n);
}

int FindSyncRunsReference(const uint8_t* sector, const uint8_t* following, int32_t* positions) {
  uint8_t stream[RawSectorSize + SyncLength];
  Stream(sector, following, 0, RawSectorSize + SyncLength, stream);
  int n = 0;
  for (int q = 1; q < RawSectorSize; ++q)
    if (std::memcmp(stream + q, SyncPattern, SyncLength) == 0) positions[n++] = q;
  return n;
}
