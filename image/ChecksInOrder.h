#pragma once
// Chunks checked by several threads at once and taken in their order by the
// calling thread, which alone reports them: the lines come out as a scan one
// chunk after another gives them.
#include <cstdint>
#include <functional>

#include "ChunkCheck.h"

// Checks chunks 0 to count - 1 with `workers` threads (with 1 or fewer, on the
// calling thread, one after another), each reading into a buffer of its own, and
// gives each to `take` in order on the calling thread. At most twice as many
// chunks as workers are checked ahead of the one taken. `take` returns false to
// end there: chunks checked ahead are dropped and the rest are not checked.
void CheckChunksInOrder(int64_t count, int workers,
                        const std::function<ChunkCheck(int64_t index, uint8_t* buffer)>& check,
                        const std::function<bool(ChunkCheck& chunk)>& take);
