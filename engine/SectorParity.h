#pragma once
// The Reed-Solomon product code of a CD-ROM sector (ECMA-130): the P and Q parity.
#include <cstdint>

// The P parity (bytes 2076 to 2247) and then the Q parity (2248 to 2351) over
// bytes 12 to 2075 of a Mode 1 or Mode 2 Form 1 sector.
void WriteSectorEcc(uint8_t* sector);
// The same in plain C++: the yardstick the vector builds are checked against.
void WriteSectorEccPortable(uint8_t* sector);

// WriteSectorEcc comes in builds for several instruction sets; the best one the
// processor has is chosen at the first use. For tests, which run each: switches
// to that build, or returns false, and switches nothing, when this build or
// processor lacks it. Never during a scan.
enum class EccKind { Portable, Avx2, Gfni, Avx512Gfni };
bool SelectEccForTesting(EccKind kind);
// The build a scan uses on this processor.
EccKind DefaultEccKind();
