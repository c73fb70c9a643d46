// ScanBlock's fast path against the one-compare-per-position reference, one block
// at a time, as the file scanner calls them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "engine/BlockMatcher.h"

namespace {

using Matcher = int32_t (*)(const uint8_t*, int32_t, int32_t, int32_t, const ScanContext*);

enum Data { Random, NearMiss };

// Many blocks, so that the timing is not that of one block sitting in L1.
constexpr int BlockCount = 64;

// Cache-line aligned, as in the file scanner's buffer.
struct alignas(64) Blocks {
  uint8_t bytes[BlockCount * BlockSize];
  uint8_t* data() { return bytes; }
  const uint8_t* data() const { return bytes; }
  uint8_t* begin() { return bytes; }
  uint8_t* end() { return bytes + sizeof bytes; }
  size_t size() const { return sizeof bytes; }
  uint8_t& operator[](size_t i) { return bytes[i]; }
};

std::unique_ptr<Blocks> MakeBlocks(Data kind, int32_t mode) {
  auto blocks = std::make_unique<Blocks>();
  Blocks& bytes = *blocks;
  std::mt19937 rng(12345);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  if (kind == NearMiss) {
    // Bytes 1 to 10 of every window match, bytes 0 and 11 never do: every
    // position is nearly a signature, and none is one.
    const uint8_t* scrambler = ScramblerSequence + ScrambleOffset(mode);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(~scrambler[i % BlockSize]);
  }
  return blocks;
}

// A sink that answers go on, so that a stray hit would not end a block early.
class GoOn : public SigFoundInFileEvent {
 public:
  int32_t SigFound(const std::string&, int64_t, int32_t) override { return 1; }
};

void Scan(benchmark::State& state, Matcher matcher, Data kind) {
  const auto mode = static_cast<int32_t>(state.range(0));
  const auto step = static_cast<int32_t>(state.range(1));
  const std::unique_ptr<Blocks> blocks = MakeBlocks(kind, mode);
  GoOn sink;
  const ScanContext context{0, "bench", &sink};
  int block = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        matcher(blocks->data() + static_cast<size_t>(block) * BlockSize, BlockSize, mode, step, &context));
    block = (block + 1) % BlockCount;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BlockSize);
}

// The file scanner's look at each block for both modes, with each build of the
// matcher this processor runs, on random and on near-miss blocks: the two must
// cost the same. The best build is put back by the best-first order.
void LookAhead(benchmark::State& state) {
  const auto build = static_cast<MatcherBuild>(state.range(0));
  if (!SelectMatcherBuildForTesting(build)) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const std::unique_ptr<Blocks> blocks = MakeBlocks(static_cast<Data>(state.range(1)), Mode1);
  int block = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BlockMayHoldSignature(
        blocks->data() + static_cast<size_t>(block) * BlockSize, BlockSize, Mode1 | Mode2XA));
    block = (block + 1) % BlockCount;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BlockSize);
  for (MatcherBuild b : {MatcherBuild::Avx512, MatcherBuild::Avx2, MatcherBuild::Sse2})
    if (SelectMatcherBuildForTesting(b)) break;
}

void ModesAndSteps(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mode", "step"});
  for (int mode : {Mode1, Mode2XA})
    for (int step : {1, 2, 4}) b->Args({mode, step});
}

}  // namespace

BENCHMARK_CAPTURE(Scan, Reference_Random, ScanBlockReference, Random)->Apply(ModesAndSteps);
BENCHMARK_CAPTURE(Scan, Fast_Random, ScanBlock, Random)->Apply(ModesAndSteps);
BENCHMARK_CAPTURE(Scan, Reference_NearMiss, ScanBlockReference, NearMiss)->Apply(ModesAndSteps);
BENCHMARK_CAPTURE(Scan, Fast_NearMiss, ScanBlock, NearMiss)->Apply(ModesAndSteps);

BENCHMARK(LookAhead)
    ->ArgNames({"build", "data"})
    ->ArgsProduct({{static_cast<int>(MatcherBuild::Plain), static_cast<int>(MatcherBuild::Sse2),
                    static_cast<int>(MatcherBuild::Avx2), static_cast<int>(MatcherBuild::Avx512)},
                   {Random, NearMiss}});

BENCHMARK_MAIN();
