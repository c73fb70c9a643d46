// The fast block matcher must give exactly the reference's answers: the same
// hits in the same order, the same result, whatever the sink answers.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/BlockMatcher.h"

namespace {

class Recorder : public SigFoundInFileEvent {
 public:
  explicit Recorder(int stopAfter) : stopAfter_(stopAfter) {}
  int32_t SigFound(const std::string&, int64_t position, int32_t mode) override {
    hits.push_back(position * 4 + mode);
    return static_cast<int>(hits.size()) == stopAfter_ ? 0 : 1;
  }
  std::vector<int64_t> hits;

 private:
  int stopAfter_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 3) return 0;
  const int32_t mode = input[0] % 4;  // 0 and 3 are bad modes
  const int32_t step = 1 << (input[1] % 3);
  const int stopAfter = input[2] % 8;  // 0: never stop
  input += 3;
  size -= 3;
  // Inputs are mostly "data XOR scrambler" so that the fuzzer reaches signatures:
  // a byte of FF there puts the complement of the scrambler into the block.
  const int32_t length = static_cast<int32_t>(size > 2100 ? 2100 : size);
  const int32_t offset = ScrambleOffset(mode) < 0 ? 0 : ScrambleOffset(mode);
  std::unique_ptr<uint8_t[]> block(new uint8_t[length > 0 ? length : 1]);
  for (int32_t i = 0; i < length; ++i)
    block[i] = i + offset < ScramblerLength
                   ? static_cast<uint8_t>(input[i] ^ ScramblerSequence[i + offset]) ^ 0xFF
                   : input[i];
  // Give the sync field's end bytes a chance too: they are not FF.
  for (int32_t i = 0; i + 11 < length; i += 97)
    if (input[i] == 0x5A) std::memcpy(&block[i], SignatureTable[offset + (i < 2048 ? i : 0)], 12);

  // The look ahead is exact for step 1, whatever the step: a mode it clears
  // holds no signature at any position, and one it does not clear holds one.
  const bool holds1 = ScanBlockReference(block.get(), length, Mode1, 1, nullptr) >= 0;
  const bool holds2 = ScanBlockReference(block.get(), length, Mode2XA, 1, nullptr) >= 0;

  // Every build of the matcher this processor runs, not only the best one.
  for (const MatcherBuild build :
       {MatcherBuild::Plain, MatcherBuild::Sse2, MatcherBuild::Avx2, MatcherBuild::Avx512}) {
    if (!SelectMatcherBuildForTesting(build)) continue;
    for (const bool withSink : {true, false}) {
      Recorder fast(stopAfter), reference(stopAfter);
      const ScanContext fastContext{0, "f", withSink ? &fast : nullptr};
      const ScanContext referenceContext{0, "f", withSink ? &reference : nullptr};
      const int32_t a = ScanBlock(block.get(), length, mode, step, &fastContext);
      const int32_t b = ScanBlockReference(block.get(), length, mode, step, &referenceContext);
      if (a != b || fast.hits != reference.hits) std::abort();
    }
    if (BlockMayHoldSignature(block.get(), length, Mode1) != holds1 ||
        BlockMayHoldSignature(block.get(), length, Mode2XA) != holds2 ||
        BlockMayHoldSignature(block.get(), length, Mode1 | Mode2XA) != (holds1 || holds2) ||
        BlockMayHoldSignature(block.get(), length, 0))
      std::abort();
  }
  return 0;
}
