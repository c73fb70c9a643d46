#pragma once
// The EDC of a CD-ROM sector (ECMA-130): a CRC-32 with the reflected polynomial
// 0xD8018001, initial value 0 and no final XOR.
#include <cstddef>
#include <cstdint>

// Uses carry-less multiplication where the processor has it.
uint32_t SectorEdc(const uint8_t* data, size_t length);
// The same with tables only: the yardstick, and the path without carry-less multiply.
uint32_t SectorEdcPortable(const uint8_t* data, size_t length);
// SectorEdc of `length` bytes that are also copied to `copyTo`, in the same pass.
uint32_t SectorEdcCopying(const uint8_t* data, size_t length, uint8_t* copyTo);

// SectorEdc comes in builds for several instruction sets; the best one the
// processor has is chosen at the first use. For tests, which run each: switches
// to that build, or returns false, and switches nothing, when this build or
// processor lacks it. Never during a scan.
enum class EdcKind { Portable, Clmul, Vpclmul, Vpclmul512 };
bool SelectEdcForTesting(EdcKind kind);
// The build a scan uses on this processor.
EdcKind DefaultEdcKind();
