#pragma once
// Where the parts of a raw CD-ROM sector (ECMA-130) sit.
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
