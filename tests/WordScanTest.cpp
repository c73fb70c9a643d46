// Every build of the word scan the processor can run must give the reference's
// answers; the machine running the tests otherwise checks only its best one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "engine/BlockMatcher.h"

namespace {

using namespace testing_support;

// Runs one test with the given build and puts the best one back afterwards.
class WordScanScope {
 public:
  explicit WordScanScope(WordScanKind kind) : selected_(SelectWordScanForTesting(kind)) {}
  ~WordScanScope() {
    for (WordScanKind k : {WordScanKind::Avx512, WordScanKind::Avx2, WordScanKind::Sse2,
                           WordScanKind::Plain})
      if (SelectWordScanForTesting(k)) return;
  }
  WordScanScope(const WordScanScope&) = delete;
  WordScanScope& operator=(const WordScanScope&) = delete;
  bool selected() const { return selected_; }

 private:
  bool selected_;
};

struct Outcome {
  int32_t result;
  std::vector<Hit> hits;
  bool operator==(const Outcome&) const = default;
};

using Matcher = int32_t (*)(const uint8_t*, int32_t, int32_t, const ScanContext*);

Outcome RunMatcher(Matcher scan, const uint8_t* data, int32_t length, int32_t mode, int stopAfter) {
  RecordingSink sink(stopAfter);
  const ScanContext context{0, "f", &sink};
  const int32_t r = scan(data, length, mode, &context);
  return {r, sink.hits};
}

class WordScan : public ::testing::TestWithParam<WordScanKind> {};

TEST_P(WordScan, MatchesReference) {
  WordScanScope scope(GetParam());
  if (!scope.selected()) GTEST_SKIP() << "not available on this processor or build";
  std::mt19937_64 rng(1215);
  for (int round = 0; round < 1500; ++round) {
    const auto length = static_cast<int32_t>(round < 300 ? round : rng() % 2049);
    const int32_t stepValue = 1 << (round % 3);
    StepScope step(stepValue);
    // Exactly `length` bytes on the heap, so that a read past them is caught.
    std::unique_ptr<uint8_t[]> block(new uint8_t[std::max(length, 1)]);
    // Near-miss rounds: data XOR one mode's scrambler is all ones, a few bytes spoilt.
    const int nearMissMode = round % 5 == 0 ? Mode1 : round % 5 == 1 ? Mode2XA : 0;
    for (int32_t i = 0; i < length; ++i)
      block[i] = nearMissMode != 0
                     ? static_cast<uint8_t>(~ScramblerSequence[ScrambleOffset(nearMissMode) + i])
                     : static_cast<uint8_t>(rng());
    if (nearMissMode != 0)
      for (int32_t k = 0; k < length / 16; ++k) block[rng() % length] ^= 0x10;
    const int plants = length >= SyncLength ? static_cast<int>(rng() % 4) : 0;
    for (int k = 0; k < plants; ++k) {
      const auto p = static_cast<int32_t>(rng() % static_cast<uint64_t>(length - 11));
      const int entry = ScrambleOffset(rng() & 1 ? Mode1 : Mode2XA) + p;
      std::copy(std::begin(SignatureTable[entry]), std::end(SignatureTable[entry]), &block[p]);
    }
    const int stopAfter = static_cast<int>(rng() % 4) - 1;  // -1: never stop
    SCOPED_TRACE(::testing::Message() << "round " << round << " length " << length);

    bool foundInMask[4] = {};
    for (int32_t mode : {Mode1, Mode2XA}) {
      const Outcome expected = RunMatcher(ScanBlockReference, block.get(), length, mode, stopAfter);
      ASSERT_EQ(RunMatcher(ScanBlock, block.get(), length, mode, stopAfter), expected) << "mode " << mode;
      if (!expected.hits.empty()) foundInMask[mode] = foundInMask[Mode1 | Mode2XA] = true;
    }
    // The quick look may clear a block only when there is nothing to find.
    for (ModeMask mask : {0, Mode1, Mode2XA, Mode1 | Mode2XA}) {
      if (foundInMask[mask]) {
        EXPECT_TRUE(BlockMayHoldSignature(block.get(), length, mask)) << mask;
      }
    }
  }
}

TEST_P(WordScan, QuickLookClearsCleanBlocks) {
  WordScanScope scope(GetParam());
  if (!scope.selected()) GTEST_SKIP() << "not available on this processor or build";
  const std::vector<uint8_t> clean = CleanBytes(BlockSize);
  for (ModeMask mask : {0, Mode1, Mode2XA, Mode1 | Mode2XA})
    EXPECT_FALSE(BlockMayHoldSignature(clean.data(), BlockSize, mask)) << mask;
  // One aligned candidate word at the very end of the block, then in the tail of a
  // length that is not a multiple of the vector width.
  for (int32_t length : {2048, 2047, 1031, 12}) {
    std::vector<uint8_t> block = CleanBytes(BlockSize);
    const int32_t q = (length - 4) & ~3;
    for (int j = 0; j < 4; ++j)
      block[q + j] = static_cast<uint8_t>(~ScramblerSequence[ScrambleOffset(Mode2XA) + q + j]);
    EXPECT_TRUE(BlockMayHoldSignature(block.data(), length, Mode2XA)) << length;
    EXPECT_TRUE(BlockMayHoldSignature(block.data(), length, Mode1 | Mode2XA)) << length;
  }
}

std::string KindName(const ::testing::TestParamInfo<WordScanKind>& kind) {
  static const char* const names[] = {"Plain", "Sse2", "Avx2", "Avx512"};
  return names[static_cast<int>(kind.param)];
}

INSTANTIATE_TEST_SUITE_P(Builds, WordScan,
                         ::testing::Values(WordScanKind::Plain, WordScanKind::Sse2,
                                           WordScanKind::Avx2, WordScanKind::Avx512),
                         KindName);

}  // namespace
