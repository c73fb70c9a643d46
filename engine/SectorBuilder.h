#pragma once
// Builds the physical form of CD-ROM sectors (ECMA-130): sync field, header,
// EDC and the Reed-Solomon product code, as a disc writer adds them to user data.
#include <cstdint>

#include "EdcCrc32.h"
#include "SectorLayout.h"
#include "SectorParity.h"

// Bytes 0 to 11: the sync field.
void WriteSyncField(uint8_t* sector);

// Bytes 12 to 15: the address of LBA + 150 as minute, second and frame in BCD,
// then the mode byte. Discs end before minute 100; for longer images the tens
// digit of the minute goes on into A to F (100 is A0) and wraps after 159, so that
// every sector of a large image still gets an address.
void WriteSectorHeader(uint8_t* sector, int64_t lba, uint8_t mode);

// A whole Mode 1 sector from 2048 bytes of user data and its LBA.
void BuildMode1Sector(uint8_t* sector, const uint8_t* userData, int64_t lba);
