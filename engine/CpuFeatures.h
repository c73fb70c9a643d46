#pragma once
// Which instruction-set build of a kernel runs: each kernel lists its builds
// best first, each with the features it needs, and the first one the processor
// has is chosen.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The vector builds are compiled through target attributes whatever the build's
// baseline, so only the compiler and the architecture decide whether they exist.
// SSE2 is part of x86-64: its builds need no feature of their own.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRANE_X86_KERNELS 1
#endif

enum CpuFeature : uint32_t {
  CpuPclmul = 1u << 0,
  CpuAvx2 = 1u << 1,
  CpuAvx512f = 1u << 2,
  CpuAvx512bw = 1u << 3,
  CpuAvx512vbmi = 1u << 4,
  CpuAvx512vbmi2 = 1u << 5,
  CpuVpclmulqdq = 1u << 6,
  CpuGfni = 1u << 7,
};
using CpuFeatureSet = uint32_t;

// True when the processor, and the system for the vector registers' state, has
// every feature of the set. The empty set is always there.
bool CpuHas(CpuFeatureSet features);

// `builds` is an array of structs with `kind` and `needs`, best first, whose
// last entry needs nothing. The first build the processor runs:
template <class Build, size_t N>
const Build& BestBuild(const Build (&builds)[N]) {
  for (const Build& b : builds)
    if (CpuHas(b.needs)) return b;
  return builds[N - 1];
}

// The build of that kind, or null when this build of Veltrane or the processor lacks it.
template <class Build, size_t N, class Kind>
const Build* BuildOfKind(const Build (&builds)[N], Kind kind) {
  for (const Build& b : builds)
    if (b.kind == kind) return CpuHas(b.needs) ? &b : nullptr;
  return nullptr;
}

// The build of one kernel in use: the best at first; tests switch to each.
template <const auto& builds>
class KernelDispatch {
 public:
  using Build = std::remove_cvref_t<decltype(builds[0])>;
  using Kind = decltype(Build::kind);

  static const Build& Current() { return *Active().load(std::memory_order_relaxed); }
  static Kind Best() { return BestBuild(builds).kind; }
  // False, and no switch, when this build of Veltrane or the processor lacks
  // that kind. Never during a scan.
  static bool Select(Kind kind) {
    const Build* build = BuildOfKind(builds, kind);
    if (build == nullptr) return false;
    Active().store(build, std::memory_order_relaxed);
    return true;
  }

 private:
  static std::atomic<const Build*>& Active() {
    static std::atomic<const Build*> active{&BestBuild(builds)};
    return active;
  }
};
