#pragma once
// Builds the physical form of CD-ROM sectors (ECMA-130): sync field, header,
// EDC and the Reed-Solomon product code, as a disc writer adds them to user data.
#include <cstddef>
#include <cstdint>

inline constexpr int RawSectorSize = 2352;
inline constexpr int SectorHeaderAt = 12;  // minute, second, frame, mode
inline constexpr int Mode1DataAt = 16;
inline constexpr int Mode1EdcAt = 2064;
inline constexpr int Mode1ZeroAt = 2068;
inline constexpr int EccPAt = 2076;
inline constexpr int EccQAt = 2248;
// Sectors before LBA 0: the disc's first address is 00:02:00.
inline constexpr int64_t LbaToAddressOffset = 150;

// Bytes 0 to 11: the sync field.
void WriteSyncField(uint8_t* sector);

// Bytes 12 to 15: the address of LBA + 150 as minute, second and frame in BCD,
// then the mode byte. Discs end before minute 100; for longer images the tens
// digit of the minute goes on into A to F (100 is A0) and wraps after 159, so that
// every sector of a large image still gets an address.
void WriteSectorHeader(uint8_t* sector, int64_t lba, uint8_t mode);

// The EDC of ECMA-130: CRC-32, reflected polynomial 0xD8018001, initial value 0,
// no final XOR. Uses carry-less multiplication where the processor has it.
uint32_t SectorEdc(const uint8_t* data, size_t length);
// The same with tables only: the yardstick, and the path without carry-less multiply.
uint32_t SectorEdcPortable(const uint8_t* data, size_t length);

// The P parity (bytes 2076 to 2247) and then the Q parity (2248 to 2351) over
// bytes 12 to 2075 of a Mode 1 or Mode 2 Form 1 sector.
void WriteSectorEcc(uint8_t* sector);
// The same in plain C++: the yardstick the vector builds are checked against.
void WriteSectorEccPortable(uint8_t* sector);

// SectorEdc and WriteSectorEcc come in builds for several instruction sets; the
// best one the processor has is chosen at the first use. For tests, which run
// each: switches to that build, or returns false, and switches nothing, when
// this build or processor lacks it. Never during a scan.
enum class EdcKind { Portable, Clmul, Vpclmul, Vpclmul512 };
enum class EccKind { Portable, Avx2, Gfni, Avx512Gfni };
bool SelectEdcForTesting(EdcKind kind);
bool SelectEccForTesting(EccKind kind);

// A whole Mode 1 sector from 2048 bytes of user data and its LBA.
void BuildMode1Sector(uint8_t* sector, const uint8_t* userData, int64_t lba);
