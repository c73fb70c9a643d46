// Each build of the sector matcher against the reference, per raw sector, on
// random sectors and on near-miss ones (a scrambled stream of FF, with a 00
// every 12 bytes in every other sector). Random sectors are told clean by the
// first gate; near-miss ones pass it and are told clean by the second: neither
// may cost much more than the other.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/SectorMatcher.h"
#include "engine/SignatureTable.h"

namespace {

// Many sectors, so that the timing is not that of one sector in L1.
constexpr int SectorCount = 64;

std::vector<uint8_t> Sectors(bool nearMiss) {
  std::vector<uint8_t> bytes(static_cast<size_t>(SectorCount) * RawSectorSize);
  std::mt19937 rng(2352);
  for (int s = 0; s < SectorCount; ++s) {
    uint8_t* sector = bytes.data() + static_cast<size_t>(s) * RawSectorSize;
    for (int x = 0; x < SyncLength; ++x) sector[x] = SyncPattern[x];
    for (int x = SyncLength; x < RawSectorSize; ++x) {
      const uint8_t scrambler = ScramblerSequence[x - SyncLength];
      const bool zero = s % 2 == 1 && x % 12 == 0;
      sector[x] = !nearMiss ? static_cast<uint8_t>(rng()) : zero ? scrambler : static_cast<uint8_t>(~scrambler);
    }
  }
  return bytes;
}

template <bool Reference>
void Match(benchmark::State& state) {
  if (!Reference && !SelectSectorMatcherBuildForTesting(static_cast<MatcherBuild>(state.range(0)))) {
    state.SkipWithError("this processor or build lacks it");
    return;
  }
  const std::vector<uint8_t> sectors = Sectors(state.range(1) != 0);
  int32_t positions[MaxRunsPerSector];
  int s = 0;
  for (auto _ : state) {
    const uint8_t* sector = sectors.data() + static_cast<size_t>(s) * RawSectorSize;
    benchmark::DoNotOptimize(Reference ? FindSyncRunsReference(sector, SyncPattern, positions)
                                       : FindSyncRuns(sector, SyncPattern, positions));
    s = (s + 1) % SectorCount;
  }
  SelectSectorMatcherBuildForTesting(DefaultSectorMatcherBuild());
}

void Builds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"build", "nearmiss"});
  for (int build = 0; build < 4; ++build)
    for (int nearMiss : {0, 1}) b->Args({build, nearMiss});
}

BENCHMARK(Match<false>)->Name("Fast")->Apply(Builds);
BENCHMARK(Match<true>)->Name("Reference")->ArgNames({"build", "nearmiss"})->Args({0, 0})->Args({0, 1});

}  // namespace

BENCHMARK_MAIN();
