#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine/SectorMatcher.h"
#include "engine/SignatureTable.h"

namespace {

using Sector = std::array<uint8_t, RawSectorSize>;
using Following = std::array<uint8_t, SyncLength>;

std::vector<int32_t> Runs(const Sector& s, const Following& f) {
  int32_t positions[MaxRunsPerSector];
  const int n = FindSyncRuns(s.data(), f.data(), positions);
  return {positions, positions + n};
}

std::vector<int32_t> ReferenceRuns(const Sector& s, const Following& f) {
  int32_t positions[MaxRunsPerSector];
  const int n = FindSyncRunsReference(s.data(), f.data(), positions);
  return {positions, positions + n};
}

Following SyncFollows() {
  Following f{};
  std::copy(SyncPattern, SyncPattern + SyncLength, f.begin());
  return f;
}

Sector RandomSector(unsigned seed) {
  std::mt19937 rng(seed);
  Sector s{};
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  std::copy(SyncPattern, SyncPattern + SyncLength, s.begin());
  return s;
}

// Makes the scrambled stream read as a sync field from sector position q on,
// writing into the sector and, past its end, into what follows it.
void PlantRun(Sector& s, Following& f, int q) {
  for (int i = 0; i < SyncLength; ++i) {
    const int x = q + i;
    if (x < SyncLength) s[x] = SyncPattern[i];
    else if (x < RawSectorSize) s[x] = static_cast<uint8_t>(SyncPattern[i] ^ ScramblerSequence[x - SyncLength]);
    else f[x - RawSectorSize] = SyncPattern[i];
  }
}

// Every test runs with each build of the matcher this processor has; which
// builds it has is checked in CpuDispatchTest.cpp, so a skip here is no gap.
class SectorMatcherBuilds : public ::testing::TestWithParam<MatcherBuild> {
 protected:
  void SetUp() override {
    if (!SelectSectorMatcherBuildForTesting(GetParam()))
      GTEST_SKIP() << "not available on this processor or build";
  }
  void TearDown() override { SelectSectorMatcherBuildForTesting(DefaultSectorMatcherBuild()); }
};

TEST_P(SectorMatcherBuilds, FindsARunAtEveryKindOfPosition) {
  // Over the sync and header (every start whose ten FF hold no whole 4-byte word
  // past the sync field), every edge of the 64-byte pieces the bitmaps are made
  // of (a run split at any of its bytes), the user data's edges, and every
  // length of overlap with what follows.
  std::vector<int> places = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 16, 100, 2051, 2063, 2064, 2070, 2100,
                             2327, 2339, 2340, 2341, 2342, 2345, 2349, 2350, 2351};
  for (int edge = 64; edge < RawSectorSize; edge += 64)
    for (int before : {1, 6, 11, 12}) places.push_back(edge - before);
  for (int q : places) {
    Sector s = RandomSector(static_cast<unsigned>(q));
    Following f = SyncFollows();
    PlantRun(s, f, q);
    const std::vector<int32_t> runs = Runs(s, f);
    EXPECT_NE(std::find(runs.begin(), runs.end(), q), runs.end()) << "run at " << q;
    EXPECT_EQ(runs, ReferenceRuns(s, f)) << "run at " << q;
  }
}

TEST_P(SectorMatcherBuilds, AgreesWithTheReferenceOnRandomAndNearMissSectors) {
  for (unsigned seed = 0; seed < 200; ++seed) {
    Sector s = RandomSector(seed);
    Following f = SyncFollows();
    EXPECT_EQ(Runs(s, f), ReferenceRuns(s, f)) << seed;
    // A raw image's next sector need not open with a whole sync field.
    for (int i = 0; i < SyncLength; ++i) f[i] = static_cast<uint8_t>(s[(seed * 7 + i * 13) % RawSectorSize]);
    EXPECT_EQ(Runs(s, f), ReferenceRuns(s, f)) << seed;
  }
  // Bytes that scramble into FF everywhere, so that every word is a candidate,
  // with 00 bytes 10 to 13 apart: 11 apart they make a run between each two.
  Sector allFF{};
  for (int x = SyncLength; x < RawSectorSize; ++x) allFF[x] = static_cast<uint8_t>(~ScramblerSequence[x - SyncLength]);
  size_t total = 0;
  for (int round = 0; round < 48; ++round) {
    Sector s = allFF;
    Following f = SyncFollows();
    const int stride = 10 + round % 4;
    for (int x = SyncLength + round / 4; x < RawSectorSize; x += stride) s[x] = ScramblerSequence[x - SyncLength];
    if (round % 8 >= 4) f[0] = 0xFF;
    const std::vector<int32_t> runs = Runs(s, f);
    EXPECT_EQ(runs, ReferenceRuns(s, f)) << round;
    total += runs.size();
  }
  EXPECT_GT(total, 1000u);  // the strides of 11 gave runs all over the sector
}

TEST_P(SectorMatcherBuilds, TheSectorsOwnSyncIsNoFindAndAFollowingSyncMatchesOnlyAt2341) {
  Sector s{};
  std::copy(SyncPattern, SyncPattern + SyncLength, s.begin());
  for (int x = SyncLength; x < RawSectorSize; ++x) s[x] = ScramblerSequence[x - SyncLength];  // all 00
  EXPECT_EQ(Runs(s, SyncFollows()), std::vector<int32_t>{});
  // The last 11 bytes scrambling into 00 FF..FF: with the next sync's 00 that is a
  // whole sync field; no other overlap with a sync field can be one.
  Following f = SyncFollows();
  PlantRun(s, f, 2341);
  EXPECT_EQ(f, SyncFollows());
  EXPECT_EQ(Runs(s, f), std::vector<int32_t>{2341});
}

std::string BuildName(const ::testing::TestParamInfo<MatcherBuild>& build) {
  static const char* const names[] = {"Plain", "Sse2", "Avx2", "Avx512"};
  return names[static_cast<int>(build.param)];
}

INSTANTIATE_TEST_SUITE_P(Builds, SectorMatcherBuilds,
                         ::testing::Values(MatcherBuild::Plain, MatcherBuild::Sse2, MatcherBuild::Avx2,
                                           MatcherBuild::Avx512),
                         BuildName);

}  // namespace
