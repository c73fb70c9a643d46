// Each build of the EDC and of the ECC against the portable one, per sector, as
// the image scan calls them: run side by side in one process, compare the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/SectorBuilder.h"

namespace {

// Many sectors' worth of user data, so that the timing is not that of one block in L1.
constexpr int BlockCount = 64;

const std::vector<uint8_t>& UserData() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(static_cast<size_t>(BlockCount) * 2048);
    std::mt19937 rng(12345);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
  }();
  return bytes;
}

void Edc(benchmark::State& state) {
  if (!SelectEdcForTesting(static_cast<EdcKind>(state.range(0)))) {
    state.SkipWithError("this processor or build lacks it");
    return;
  }
  const std::vector<uint8_t>& data = UserData();
  size_t block = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SectorEdc(data.data() + block * 2048, 2048));
    block = (block + 1) % BlockCount;
  }
}

// Each round also copies a block of user data into the sector, as the builder
// does, so that the parity is never computed twice over the same bytes.
void Ecc(benchmark::State& state) {
  if (!SelectEccForTesting(static_cast<EccKind>(state.range(0)))) {
    state.SkipWithError("this processor or build lacks it");
    return;
  }
  const std::vector<uint8_t>& data = UserData();
  uint8_t sector[RawSectorSize] = {};
  size_t block = 0;
  for (auto _ : state) {
    std::copy_n(data.data() + block * 2048, 2048, sector + Mode1DataAt);
    WriteSectorEcc(sector);
    benchmark::DoNotOptimize(sector);
    block = (block + 1) % BlockCount;
  }
}

// The whole sector with the builds a scan would choose.
void Build(benchmark::State& state) {
  SelectEdcForTesting(DefaultEdcKind());
  SelectEccForTesting(DefaultEccKind());
  const std::vector<uint8_t>& data = UserData();
  uint8_t sector[RawSectorSize] = {};
  int64_t lba = 0;
  for (auto _ : state) {
    BuildMode1Sector(sector, data.data() + (lba % BlockCount) * 2048, lba);
    benchmark::DoNotOptimize(sector);
    ++lba;
  }
}

BENCHMARK(Edc)
    ->ArgName("kind")
    ->Arg(static_cast<int>(EdcKind::Portable))
    ->Arg(static_cast<int>(EdcKind::Clmul))
    ->Arg(static_cast<int>(EdcKind::Vpclmul))
    ->Arg(static_cast<int>(EdcKind::Vpclmul512));
BENCHMARK(Ecc)
    ->ArgName("kind")
    ->Arg(static_cast<int>(EccKind::Portable))
    ->Arg(static_cast<int>(EccKind::Avx2))
    ->Arg(static_cast<int>(EccKind::Gfni))
    ->Arg(static_cast<int>(EccKind::Avx512Gfni));
BENCHMARK(Build);

}  // namespace

BENCHMARK_MAIN();
