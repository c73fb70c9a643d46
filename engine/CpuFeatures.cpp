/*
 * Reads once which of the listed x86 features the processor reports and keeps them as a bit set;
 * CpuHas answers whether a whole requested set is present. Without the x86 kernels the set is
 * empty, so only an empty request holds.
 */
#include "CpuFeatures.h"

namespace {

#if defined(VELTRANE_X86_KERNELS)
CpuFeatureSet ReadFeatures() {
  // May run before the C library's constructors have set up the CPU model.
  __builtin_cpu_init();
  const struct {
    CpuFeature feature;
    bool has;
  } known[] = {
      {CpuPclmul, __builtin_cpu_supports("pclmul") != 0},
      {CpuAvx2, __builtin_cpu_supports("avx2") != 0},
      {CpuAvx512f, __builtin_cpu_supports("avx512f") != 0},
      {CpuAvx512bw, __builtin_cpu_supports("avx512bw") != 0},
      {CpuAvx512vbmi, __builtin_cpu_supports("avx512vbmi") != 0},
      {CpuAvx512vbmi2, __builtin_cpu_supports("avx512vbmi2") != 0},
      {CpuVpclmulqdq, __builtin_cpu_supports("vpclmulqdq") != 0},
      {CpuGfni, __builtin_cpu_supports("gfni") != 0},
  };
  CpuFeatureSet set = 0;
  for (const auto& k : known)
    if (k.has) set |= k.feature;
  return set;
}
#else
CpuFeatureSet ReadFeatures() { return 0; }
#endif

}  // namespace

bool CpuHas(CpuFeatureSet features) {
  static const CpuFeatureSet present = ReadFeatures();
  // Every requested bit must be present: with Pclmul and Avx2 present, asking Pclmul|Avx512f gives
  // false, while asking 0 always gives true.
  return (present & features) == features;
}
