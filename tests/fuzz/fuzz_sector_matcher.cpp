// The sector matcher must find exactly the runs the reference finds, in the same
// order, with every build the processor runs.
#include <cstdlib>
#include <cstring>

#include "engine/SectorMatcher.h"
#include "engine/SignatureTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  // The input is the scrambled stream a sync detector reads, inverted: the
  // fuzzer's favourite byte, 00, is FF there, so that it meets near misses and
  // sync fields (FF 00..00 FF in the input) early. Missing bytes are 00.
  uint8_t stream[RawSectorSize + SyncLength] = {};
  std::memcpy(stream, input, size < sizeof stream ? size : sizeof stream);
  uint8_t sector[RawSectorSize];
  uint8_t following[SyncLength];
  for (int x = 0; x < RawSectorSize + SyncLength; ++x) {
    const uint8_t b = static_cast<uint8_t>(~stream[x]);
    if (x < SyncLength) sector[x] = b;
    else if (x < RawSectorSize) sector[x] = static_cast<uint8_t>(b ^ ScramblerSequence[x - SyncLength]);
    else following[x - RawSectorSize] = b;
  }
  int32_t expected[MaxRunsPerSector];
  const int n = FindSyncRunsReference(sector, following, expected);
  for (const MatcherBuild build :
       {MatcherBuild::Plain, MatcherBuild::Sse2, MatcherBuild::Avx2, MatcherBuild::Avx512}) {
    if (!SelectSectorMatcherBuildForTesting(build)) continue;
    int32_t found[MaxRunsPerSector];
    if (FindSyncRuns(sector, following, found) != n || std::memcmp(found, expected, sizeof(int32_t) * n) != 0)
      std::abort();
  }
  return 0;
}
