// ScanBlock's fast path against the one-compare-per-position reference, one block
// at a time, as the file scanner calls them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "engine/BlockMatcher.h"

namespace {

using Matcher = int32_t (*)(const uint8_t*, int32_t, int32_t, const ScanContext*);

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
    // Bytes 1 to 10 of every window match, bytes 0 and 11 never do: each aligned
    // word is a candidate and none is confirmed, the worst case of the word scan.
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
  SignatureStep = static_cast<int32_t>(state.range(1));
  const std::unique_ptr<Blocks> blocks = MakeBlocks(kind, mode);
  GoOn sink;
  const ScanContext context{0, "bench", &sink};
  int block = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        matcher(blocks->data() + static_cast<size_t>(block) * BlockSize, BlockSize, mode, &context));
    block = (block + 1) % BlockCount;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BlockSize);
  SignatureStep = 1;
}

// The file scanner's look at each block for both modes, with each build of the
// word scan this processor runs; the last one is put back by the best-first order.
void QuickLook(benchmark::State& state) {
  const auto kind = static_cast<WordScanKind>(state.range(0));
  if (!SelectWordScanForTesting(kind)) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const std::unique_ptr<Blocks> blocks = MakeBlocks(Random, Mode1);
  int block = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BlockMayHoldSignature(
        blocks->data() + static_cast<size_t>(block) * BlockSize, BlockSize, Mode1 | Mode2XA));
    block = (block + 1) % BlockCount;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BlockSize);
  for (WordScanKind k : {WordScanKind::Avx512, WordScanKind::Avx2, WordScanKind::Sse2})
    if (SelectWordScanForTesting(k)) break;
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

BENCHMARK(QuickLook)
    ->ArgName("kind")
    ->Arg(static_cast<int>(WordScanKind::Plain))
    ->Arg(static_cast<int>(WordScanKind::Sse2))
    ->Arg(static_cast<int>(WordScanKind::Avx2))
    ->Arg(static_cast<int>(WordScanKind::Avx512));

BENCHMARK_MAIN();
