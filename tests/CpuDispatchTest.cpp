// Which build of each kernel runs. The processor's features are read here from
// CPUID and XCR0, not through the compiler's CPU model the kernels ask: a build
// that cannot be selected where it could run would otherwise skip its tests
// without a word, as a Windows build whose dispatch had gone missing would, and
// a scan would run a slower build than the processor allows.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/BlockMatcher.h"
#include "engine/SectorBuilder.h"
#include "engine/SectorMatcher.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>

namespace {

struct Processor {
  bool pclmul = false, avx2 = false, avx512f = false, avx512bw = false, avx512vbmi = false,
       avx512vbmi2 = false, vpclmulqdq = false, gfni = false;
};

Processor ReadProcessor() {
  unsigned a, b, c, d;
  Processor has;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return has;
  has.pclmul = (c & bit_PCLMUL) != 0;
  if ((c & bit_OSXSAVE) == 0) return has;
  unsigned xcrLow, xcrHigh;
  __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
  // The system saves the vector registers: SSE and AVX state, then the AVX-512 state.
  const bool avxState = (xcrLow & 0x6) == 0x6;
  const bool avx512State = avxState && (xcrLow & 0xE0) == 0xE0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return has;
  has.avx2 = avxState && (b & bit_AVX2) != 0;
  has.avx512f = avx512State && (b & bit_AVX512F) != 0;
  has.avx512bw = avx512State && (b & bit_AVX512BW) != 0;
  has.avx512vbmi = avx512State && (c & bit_AVX512VBMI) != 0;
  has.avx512vbmi2 = avx512State && (c & bit_AVX512VBMI2) != 0;
  has.vpclmulqdq = avxState && (c & bit_VPCLMULQDQ) != 0;
  has.gfni = (c & bit_GFNI) != 0;
  return has;
}

// One kernel: its builds best first, each with whether this processor runs it.
struct Kernel {
  const char* name;
  std::vector<std::pair<int, bool>> builds;  // build as a number, runs here
  std::function<bool(int)> select;
  std::function<int()> chosen;
};

std::vector<Kernel> Kernels(const Processor& p) {
  const bool avx512Matcher = p.avx2 && p.avx512f && p.avx512bw && p.avx512vbmi2;
  const std::vector<std::pair<int, bool>> matcherBuilds = {
      {static_cast<int>(MatcherBuild::Avx512), avx512Matcher},
      {static_cast<int>(MatcherBuild::Avx2), p.avx2},
      {static_cast<int>(MatcherBuild::Sse2), true},  // part of x86-64
      {static_cast<int>(MatcherBuild::Plain), true},
  };
  return {
      {"block matcher", matcherBuilds,
       [](int b) { return SelectMatcherBuildForTesting(static_cast<MatcherBuild>(b)); },
       [] { return static_cast<int>(DefaultMatcherBuild()); }},
      {"sector matcher", matcherBuilds,
       [](int b) { return SelectSectorMatcherBuildForTesting(static_cast<MatcherBuild>(b)); },
       [] { return static_cast<int>(DefaultSectorMatcherBuild()); }},
      {"EDC",
       {{static_cast<int>(EdcKind::Vpclmul512),
         p.avx2 && p.pclmul && p.vpclmulqdq && p.avx512f && p.avx512bw},
        {static_cast<int>(EdcKind::Vpclmul), p.avx2 && p.pclmul && p.vpclmulqdq},
        {static_cast<int>(EdcKind::Clmul), p.pclmul},
        {static_cast<int>(EdcKind::Portable), true}},
       [](int b) { return SelectEdcForTesting(static_cast<EdcKind>(b)); },
       [] { return static_cast<int>(DefaultEdcKind()); }},
      {"ECC",
       {{static_cast<int>(EccKind::Avx512Gfni), p.avx2 && p.gfni && p.avx512f && p.avx512bw && p.avx512vbmi},
        {static_cast<int>(EccKind::Gfni), p.avx2 && p.gfni},
        {static_cast<int>(EccKind::Avx2), p.avx2},
        {static_cast<int>(EccKind::Portable), true}},
       [](int b) { return SelectEccForTesting(static_cast<EccKind>(b)); },
       [] { return static_cast<int>(DefaultEccKind()); }},
  };
}

TEST(CpuDispatch, EveryBuildTheProcessorRunsCanBeSelectedAndNoOther) {
  for (const Kernel& k : Kernels(ReadProcessor())) {
    for (const auto& [build, runs] : k.builds)
      EXPECT_EQ(k.select(build), runs) << k.name << ", build " << build;
    k.select(k.chosen());
  }
}

TEST(CpuDispatch, ScansUseTheBestBuildTheProcessorRuns) {
  for (const Kernel& k : Kernels(ReadProcessor())) {
    int best = -1;
    for (const auto& [build, runs] : k.builds)
      if (runs && best < 0) best = build;
    EXPECT_EQ(k.chosen(), best) << k.name;
  }
}

}  // namespace
#endif
