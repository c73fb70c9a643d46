/*
 * Checks ScanBlock and ScanBlockReference against a table of planted cases, and ScanBlock alone
 * against brute-force descrambling of random blocks. Each table case plants signature-table
 * entries into clean bytes and calls the matcher with or without a context holding a
 * RecordingSink. It then compares the return value and the positions the sink received. The
 * expectations require the matcher to test 12-byte windows at multiples of step, to report every
 * hit in ascending order to a sink, and to return the first hit's position when there is no sink.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "engine/BlockMatcher.h"

namespace {

using namespace testing_support;
using Matcher = int32_t (*)(const uint8_t*, int32_t, int32_t, int32_t, const ScanContext*);

struct Planted {
  int position;
  int entry;
};

struct MatcherCase {
  const char* name;
  std::vector<Planted> planted;
  int32_t mode;
  int32_t step;
  int32_t length;
  bool withSink;  // a sink answering go on; without one there is no context
  // The matcher's return value: a block position, NotFound, BadMode or FoundAndReported.
  int32_t expected;
  std::vector<int64_t> reported;
};

// In the Mode1 cases each entry is its position plus 4, and in the Mode2XA ones plus 12, the
// pairing the differential test builds as ScrambleOffset(mode) + p. So entry 10 at 6 is found with
// steps 1 and 2 but not with step 4, since 6 is not a multiple of 4. With length 111, the window
// at 100 would need byte 111, one past the end.
const MatcherCase matcherCases[] = {
    {"Mode1FindsEntry4AtZero", {{0, 4}}, Mode1, 1, 2048, false, 0, {}},
    {"Mode2MissesEntry4AtZero", {{0, 4}}, Mode2XA, 1, 2048, false, NotFound, {}},
    {"Mode2Entry20AtPos8Step1", {{8, 20}}, Mode2XA, 1, 2048, false, 8, {}},
    {"Mode2Entry20AtPos8Step2", {{8, 20}}, Mode2XA, 2, 2048, false, 8, {}},
    {"Mode2Entry20AtPos8Step4", {{8, 20}}, Mode2XA, 4, 2048, false, 8, {}},
    {"Mode1Entry10AtPos6Step1", {{6, 10}}, Mode1, 1, 2048, false, 6, {}},
    {"Mode1Entry10AtPos6Step2", {{6, 10}}, Mode1, 2, 2048, false, 6, {}},
    {"Mode1Entry10AtPos6Step4", {{6, 10}}, Mode1, 4, 2048, false, NotFound, {}},
    {"NoSinkStopsAtFirstHit", {{100, 104}, {40, 44}}, Mode1, 1, 2048, false, 40, {}},
    {"ThreeHitsAscending", {{1000, 1004}, {12, 16}, {2036, 2040}}, Mode1, 4, 2048, true,
     FoundAndReported, {12, 1000, 2036}},
    {"BadModeTestsNothing", {{0, 4}}, 3, 1, 2048, true, BadMode, {}},
    {"LengthClampedTo2048", {{2036, 2040}}, Mode1, 1, 5000, true, FoundAndReported, {2036}},
    {"ZeroLength", {{0, 4}}, Mode1, 1, 0, true, NotFound, {}},
    {"NegativeLength", {{0, 4}}, Mode1, 1, -7, true, NotFound, {}},
    {"WindowPastValidBytesNotTested", {{100, 104}}, Mode1, 1, 111, true, NotFound, {}},
    {"WindowEndingAtValidBytesTested", {{100, 104}}, Mode1, 1, 112, true, FoundAndReported, {100}},
};

class BlockMatcher : public ::testing::TestWithParam<Matcher> {};

TEST_P(BlockMatcher, KnownCases) {
  const Matcher scan = GetParam();
  for (const MatcherCase& c : matcherCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> block = CleanBytes(5000);
    for (const Planted& p : c.planted) Plant(block, p.position, p.entry);
    RecordingSink sink;
    // Base offset 4096: the sink sees block positions plus this, and the loop below subtracts it
    // so the cases can list block positions.
    const ScanContext context{4096, "f", &sink};
    EXPECT_EQ(scan(block.data(), c.length, c.mode, c.step, c.withSink ? &context : nullptr), c.expected);
    std::vector<int64_t> reported;
    for (const Hit& h : sink.hits) {
      EXPECT_EQ(h.file, "f");
      EXPECT_EQ(h.mode, c.mode);
      reported.push_back(h.position - 4096);
    }
    EXPECT_EQ(reported, c.reported);
  }
}

TEST_P(BlockMatcher, ContextWithoutSinkReturnsFirstHit) {
  std::vector<uint8_t> block = CleanBytes(2048);
  Plant(block, 300, 304);
  Plant(block, 500, 504);
  const ScanContext context{0, "f", nullptr};
  // A context whose sink is null acts like no context: the first hit, 300, is returned rather than
  // FoundAndReported.
  EXPECT_EQ(GetParam()(block.data(), 2048, Mode1, 1, &context), 300);
}

TEST_P(BlockMatcher, SinkAnsweringStopEndsTheBlock) {
  std::vector<uint8_t> block = CleanBytes(2048);
  Plant(block, 300, 304);
  Plant(block, 500, 504);
  RecordingSink sink(1);
  const ScanContext context{0, "f", &sink};
  // RecordingSink(1) answers stop after its first hit, and the matcher then returns that hit's
  // position, 300, with one hit recorded.
  EXPECT_EQ(GetParam()(block.data(), 2048, Mode1, 1, &context), 300);
  EXPECT_EQ(sink.hits.size(), 1u);
}

TEST_P(BlockMatcher, OverlappingHitsEachReportedOnce) {
  // Runs of all-FF words next to each other share candidate positions; each
  // position must still be tested once and reported once, in order.
  std::vector<uint8_t> block = CleanBytes(2048);
  // Each byte is the complement of the scrambler at 4 + p, so every descrambled byte is 0xFF; the
  // last 11 bytes stay clean. The plants at 700 and 712 are adjacent 12-byte windows.
  for (int p = 0; p + 12 <= 2048; ++p) block[p] = static_cast<uint8_t>(~ScramblerSequence[4 + p]);
  Plant(block, 700, 704);
  Plant(block, 712, 716);
  RecordingSink sink;
  const ScanContext context{0, "f", &sink};
  GetParam()(block.data(), 2048, Mode1, 1, &context);
  std::vector<int64_t> positions;
  for (const Hit& h : sink.hits) positions.push_back(h.position);
  EXPECT_EQ(positions, (std::vector<int64_t>{700, 712}));
}

INSTANTIATE_TEST_SUITE_P(Both, BlockMatcher,
                         ::testing::Values(&ScanBlock, &ScanBlockReference),
                         [](const auto& paramInfo) {
                           // Names the instances by function pointer, so failures read as Fast or
                           // Reference.
                           return paramInfo.param == &ScanBlock ? std::string("Fast")
                                                           : std::string("Reference");
                         });

// Descrambles the window the way a drive would see it, independent of the table.
bool ScramblesIntoSync(const uint8_t* window, int scramblerIndex) {
  for (int j = 0; j < SyncLength; ++j)
    if ((window[j] ^ ScramblerSequence[scramblerIndex + j]) != SyncPattern[j]) return false;
  return true;
}

TEST(BlockMatcherDifferential, MatchesBruteForceDescrambling) {
  // A fixed seed, so a failing round can be reproduced from its number.
  std::mt19937_64 rng(20261215);
  for (int round = 0; round < 3000; ++round) {
    // Rounds 0 to 2048 take each length from 0 to 2048 once, and later rounds draw a random length
    // in that range. The mode alternates each round and the step cycles through 1, 2 and 4.
    const int32_t length = round < 2049 ? round : static_cast<int32_t>(rng() % 2049);
    const int32_t mode = (round & 1) ? Mode1 : Mode2XA;
    const int32_t stepValue = 1 << (round % 3);
    // Exactly `length` bytes on the heap, so that a read past them is caught.
    std::unique_ptr<uint8_t[]> block(new uint8_t[length > 0 ? length : 1]);
    // Every seventh block is near-signature data: data XOR scrambler all ones with a
    // few bytes spoilt, so that nearly every word is a candidate.
    const bool nearMiss = round % 7 == 0;
    for (int32_t i = 0; i < length; ++i)
      block[i] = nearMiss ? static_cast<uint8_t>(~ScramblerSequence[ScrambleOffset(mode) + i])
                          : static_cast<uint8_t>(rng());
    if (nearMiss)
      for (int32_t k = 0; k < length / 16; ++k) block[rng() % length] ^= static_cast<uint8_t>(1 + rng() % 255);
    const int plants = length >= 12 ? static_cast<int>(rng() % 6) : 0;
    for (int k = 0; k < plants; ++k) {
      const int32_t p = static_cast<int32_t>(rng() % static_cast<uint64_t>(length - 11));
      // About half the plants use the other mode's offset; the brute force below, not the plant,
      // decides what counts.
      const int entry = ScrambleOffset(rng() & 1 ? Mode1 : Mode2XA) + p;
      std::copy(std::begin(SignatureTable[entry]), std::end(SignatureTable[entry]), &block[p]);
    }
    std::vector<int64_t> expected;
    // The expected hits are every step-aligned 12-byte window that descrambles into the sync
    // pattern, in ascending order.
    for (int32_t p = 0; p + 12 <= length; p += stepValue)
      if (ScramblesIntoSync(&block[p], ScrambleOffset(mode) + p)) expected.push_back(p);

    RecordingSink sink;
    const ScanContext context{0, "f", &sink};
    const int32_t r = ScanBlock(block.get(), length, mode, stepValue, &context);
    std::vector<int64_t> got;
    for (const Hit& h : sink.hits) got.push_back(h.position);
    ASSERT_EQ(got, expected) << "round " << round;
    // With a sink, any hit makes the matcher return FoundAndReported rather than a position.
    ASSERT_EQ(r, expected.empty() ? NotFound : FoundAndReported) << "round " << round;
  }
}

}  // namespace
