#pragma once
// Finds copies of the sync field in the scrambled stream of one raw sector, as a
// drive's sync detector would meet them.
#include <cstdint>

#include "BlockMatcher.h"
#include "SectorLayout.h"

// At most one run can start in any 11 bytes: the field's two 00 bytes sit 11 apart
// and the ten FF between them.
inline constexpr int MaxRunsPerSector = RawSectorSize / 11 + 1;

// Scrambles bytes 12 to 2351 of `sector` as a writer does, puts the 12 bytes
// that follow the sector on the disc (`following`, unscrambled: normally the next
// sector's sync field) behind them, and writes the sector positions 1 to 2351 at
// which a copy of the sync field starts into `positions`, ascending. The sector's
// own sync at position 0 is not a find. Returns the number written. A sector
// whose stream holds no four FF at a multiple of 4, as nearly every one, costs
// a quick look; any other, whatever its bytes, the same bounded cost.
int FindSyncRuns(const uint8_t* sector, const uint8_t* following, int32_t* positions);

// The same by scrambling the whole stream and comparing at every position. Slow;
// the yardstick for tests.
int FindSyncRunsReference(const uint8_t* sector, const uint8_t* following, int32_t* positions);

// FindSyncRuns comes in a build per instruction set, like the block matcher; the
// best one the processor has is chosen at the first use. For tests, which run
// each: switches to that build, or returns false, and switches nothing, when
// this build or processor lacks it. Never during a scan.
bool SelectSectorMatcherBuildForTesting(MatcherBuild build);
// The build a scan uses on this processor.
MatcherBuild DefaultSectorMatcherBuild();
