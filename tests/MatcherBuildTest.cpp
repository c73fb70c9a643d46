// Every build of the matcher the processor can run must give the reference's
// answers; the machine running the tests otherwise checks only its best one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "engine/BlockMatcher.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace {

using namespace testing_support;

// Runs one test with the given build and puts the best one back afterwards.
class BuildScope {
 public:
  explicit BuildScope(MatcherBuild build) : selected_(SelectMatcherBuildForTesting(build)) {}
  ~BuildScope() {
    for (MatcherBuild k :
         {MatcherBuild::Avx512, MatcherBuild::Avx2, MatcherBuild::Sse2, MatcherBuild::Plain})
      if (SelectMatcherBuildForTesting(k)) return;
  }
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;
  bool selected() const { return selected_; }

 private:
  bool selected_;
};

struct Outcome {
  int32_t result;
  std::vector<Hit> hits;
  bool operator==(const Outcome&) const = default;
};

using Matcher = int32_t (*)(const uint8_t*, int32_t, int32_t, int32_t, const ScanContext*);

Outcome RunMatcher(Matcher scan, const uint8_t* data, int32_t length, int32_t mode, int32_t step,
                   int stopAfter) {
  RecordingSink sink(stopAfter);
  const ScanContext context{0, "f", &sink};
  const int32_t r = scan(data, length, mode, step, &context);
  return {r, sink.hits};
}

class MatcherBuilds : public ::testing::TestWithParam<MatcherBuild> {};

TEST_P(MatcherBuilds, MatchesReference) {
  BuildScope scope(GetParam());
  if (!scope.selected()) GTEST_SKIP() << "not available on this processor or build";
  std::mt19937_64 rng(1215);
  for (int round = 0; round < 1500; ++round) {
    const auto length = static_cast<int32_t>(round < 300 ? round : rng() % 2049);
    const int32_t stepValue = 1 << (round % 3);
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

    for (int32_t mode : {Mode1, Mode2XA}) {
      const Outcome expected = RunMatcher(ScanBlockReference, block.get(), length, mode, stepValue, stopAfter);
      ASSERT_EQ(RunMatcher(ScanBlock, block.get(), length, mode, stepValue, stopAfter), expected)
          << "mode " << mode;
    }
    // The look ahead of a block answers for step 1, whatever the step.
    bool foundInMask[4] = {};
    for (int32_t mode : {Mode1, Mode2XA})
      if (ScanBlockReference(block.get(), length, mode, 1, nullptr) >= 0)
        foundInMask[mode] = foundInMask[Mode1 | Mode2XA] = true;
    for (ModeMask mask : {0, Mode1, Mode2XA, Mode1 | Mode2XA})
      EXPECT_EQ(BlockMayHoldSignature(block.get(), length, mask), foundInMask[mask]) << mask;
  }
}

// Near-miss data: bytes 1 to 10 of a signature everywhere, for the tested mode
// alone or for both modes word by word, as in the benchmark's file.
enum class Background { OneMode, BothModesByWord };

std::unique_ptr<uint8_t[]> NearMissBlock(int32_t length, int32_t mode, Background background) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[std::max(length, 1)]);
  for (int32_t q = 0; q < length; ++q) {
    const int32_t m = background == Background::OneMode ? mode : (q / 4) % 2 == 0 ? Mode1 : Mode2XA;
    block[q] = static_cast<uint8_t>(~ScramblerSequence[ScrambleOffset(m) + q]);
  }
  return block;
}

// One signature at a position counted from the block's start or from its end.
struct PlantCase {
  const char* name;
  bool fromEnd;
  int32_t offset;
};

const PlantCase plantCases[] = {
    {"Start", false, 0},
    {"EndsAtLaneEnd", false, 52},    // bytes 52 to 63
    {"EndsPastLaneEnd", false, 53},  // byte 11 in the next 64-byte lane
    {"AcrossLane", false, 58},       // the ten middle bytes split 5 and 5
    {"StartsAtLaneStart", false, 64},
    {"StartsAtLaneEnd", false, 63},       // byte 0 alone in its lane
    {"AcrossVectorOfLanes", false, 250},  // 256: the end of four 64-bit words
    {"AcrossEightLanes", false, 506},     // 512: the end of eight
    {"LastWholeWindow", true, 12},
    {"OneByteShort", true, 11},  // its last byte would lie past the valid bytes
};

TEST_P(MatcherBuilds, NearMissBlocksFindExactlyThePlantedSignature) {
  BuildScope scope(GetParam());
  if (!scope.selected()) GTEST_SKIP() << "not available on this processor or build";
  for (const int32_t length : {2048, 2047, 1031, 600, 77}) {
    for (const PlantCase& c : plantCases) {
      const int32_t p = c.fromEnd ? length - c.offset : c.offset;
      if (p < 0 || p >= length) continue;
      for (const int32_t mode : {Mode1, Mode2XA}) {
        for (const Background background : {Background::OneMode, Background::BothModesByWord}) {
          // Exactly `length` bytes on the heap: the window at the very end is cut short.
          std::unique_ptr<uint8_t[]> block = NearMissBlock(length, mode, background);
          const int entry = ScrambleOffset(mode) + p;
          std::copy_n(SignatureTable[entry], std::min(SyncLength, length - p), &block[p]);
          const bool whole = p + SyncLength <= length;
          SCOPED_TRACE(::testing::Message()
                       << c.name << " at " << p << ", length " << length << ", mode " << mode
                       << ", background " << static_cast<int>(background));
          for (const int32_t stepValue : {1, 2, 4}) {
                    const bool tested = whole && p % stepValue == 0;
            const std::vector<Hit> expectedHits =
                tested ? std::vector<Hit>{{"f", p, mode}} : std::vector<Hit>{};
            const Outcome got = RunMatcher(ScanBlock, block.get(), length, mode, stepValue, -1);
            EXPECT_EQ(got.result, tested ? FoundAndReported : NotFound) << "step " << stepValue;
            EXPECT_EQ(got.hits, expectedHits) << "step " << stepValue;
            EXPECT_EQ(ScanBlock(block.get(), length, mode, stepValue, nullptr), tested ? p : NotFound)
                << "step " << stepValue;
          }
          EXPECT_EQ(BlockMayHoldSignature(block.get(), length, mode), whole);
          EXPECT_EQ(BlockMayHoldSignature(block.get(), length, Mode1 | Mode2XA), whole);
          EXPECT_FALSE(BlockMayHoldSignature(block.get(), length, Mode1 + Mode2XA - mode));
        }
      }
    }
  }
}

TEST_P(MatcherBuilds, LookAheadClearsCleanAndNearMissBlocks) {
  BuildScope scope(GetParam());
  if (!scope.selected()) GTEST_SKIP() << "not available on this processor or build";
  const std::vector<uint8_t> clean = CleanBytes(BlockSize);
  for (ModeMask mask : {0, Mode1, Mode2XA, Mode1 | Mode2XA})
    EXPECT_FALSE(BlockMayHoldSignature(clean.data(), BlockSize, mask)) << mask;
  for (int32_t length : {2048, 2047, 1031, 12}) {
    for (const int32_t mode : {Mode1, Mode2XA}) {
      for (const Background background : {Background::OneMode, Background::BothModesByWord}) {
        const std::unique_ptr<uint8_t[]> block = NearMissBlock(length, mode, background);
        for (ModeMask mask : {0, Mode1, Mode2XA, Mode1 | Mode2XA})
          EXPECT_FALSE(BlockMayHoldSignature(block.get(), length, mask))
              << "length " << length << " mode " << mode << " mask " << mask;
      }
    }
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// What the processor and the system offer, read from CPUID and XCR0 here rather
// than through the compiler's CPU model the matcher asks: a build that cannot be
// selected where it could run skips its tests above without a word, as a Windows
// build whose dispatch had gone missing would.
struct ProcessorBuilds {
  bool avx2 = false;
  bool avx512 = false;
};

ProcessorBuilds ReadProcessor() {
  unsigned a, b, c, d;
  ProcessorBuilds has;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0) return has;
  unsigned xcrLow, xcrHigh;
  __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
  // The system saves the vector registers: SSE and AVX state, then the AVX-512 state.
  const bool avxState = (xcrLow & 0x6) == 0x6;
  const bool avx512State = avxState && (xcrLow & 0xE0) == 0xE0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return has;
  has.avx2 = avxState && (b & bit_AVX2) != 0;
  has.avx512 = has.avx2 && avx512State && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 &&
               (c & bit_AVX512VBMI2) != 0;
  return has;
}

TEST(MatcherBuildChoice, EveryBuildTheProcessorRunsCanBeSelected) {
  const ProcessorBuilds has = ReadProcessor();
  const struct {
    const char* name;
    MatcherBuild build;
    bool runs;
  } cases[] = {
      {"Plain", MatcherBuild::Plain, true},
      {"Sse2", MatcherBuild::Sse2, true},  // part of x86-64
      {"Avx2", MatcherBuild::Avx2, has.avx2},
      {"Avx512", MatcherBuild::Avx512, has.avx512},
  };
  for (const auto& c : cases) {
    BuildScope scope(c.build);
    EXPECT_EQ(scope.selected(), c.runs) << c.name;
  }
}
#endif

std::string BuildName(const ::testing::TestParamInfo<MatcherBuild>& build) {
  static const char* const names[] = {"Plain", "Sse2", "Avx2", "Avx512"};
  return names[static_cast<int>(build.param)];
}

INSTANTIATE_TEST_SUITE_P(Builds, MatcherBuilds,
                         ::testing::Values(MatcherBuild::Plain, MatcherBuild::Sse2,
                                           MatcherBuild::Avx2, MatcherBuild::Avx512),
                         BuildName);

}  // namespace
