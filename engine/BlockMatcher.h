#pragma once
// Tests one 2048-byte block, the user data of one would-be sector, for sync signatures.
#include <atomic>
#include <cstdint>
#include <string>

#include "SignatureTable.h"

// Receives every signature the matcher finds. Nonzero means go on, zero means stop.
class SigFoundInFileEvent {
 public:
  virtual ~SigFoundInFileEvent() = default;
  virtual int32_t SigFound(const std::string& fileName, int64_t position, int32_t mode) = 0;
};

struct ScanContext {
  int64_t baseOffset = 0;  // file offset of the block's first byte
  std::string fileName;
  SigFoundInFileEvent* sink = nullptr;
};

inline constexpr int32_t NotFound = -1;
inline constexpr int32_t BadMode = -2;
inline constexpr int32_t FoundAndReported = -3;


bool SignatureEquals(const uint8_t* window, const SignatureEntry& entry);

// Only positions whose whole 12-byte window lies inside the first min(length, 2048)
// bytes are tested: a block stands for a sector of its own, and a run across two
// sectors never scrambles into one sync field. Never reads past the valid bytes.
// `step` is the distance in bytes between tested positions: 1, 2 or 4.
int32_t ScanBlock(const uint8_t* data, int32_t length, int32_t mode, int32_t step,
                  const ScanContext* context);

// True when ScanBlock, at step 1, would find a signature in this block for some
// mode of the mask; a hit at a coarser step is always one at step 1 too. Costs
// the same for every block of a length, whatever its bytes: the file scanner
// asks it first, so that a block without a signature, whether random or built
// to look like one everywhere, costs one pass for both modes.
bool BlockMayHoldSignature(const uint8_t* data, int32_t length, ModeMask modeMask);

// The matcher comes in builds for several instruction sets; the best one the
// processor has is chosen at the first use.
enum class MatcherBuild { Plain, Sse2, Avx2, Avx512 };
// Switches to that build; false, and no switch, when this build or processor
// lacks it. For tests, which run the matcher with each; never during a scan.
bool SelectMatcherBuildForTesting(MatcherBuild build);

// The same search, one 12-byte compare per tested position. Slow; kept as the
// yardstick the fast path is checked and measured against.
int32_t ScanBlockReference(const uint8_t* data, int32_t length, int32_t mode, int32_t step,
                           const ScanContext* context);
