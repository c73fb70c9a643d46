#pragma once
// Where in a raw sector a run starts, named as users know the sector's parts.
#include <cstdint>
#include <string>

struct SectorPlace {
  int32_t mode;          // 1 or 2, the number in the sector's header (others as they stand)
  std::string modeName;  // "Mode 1", "Mode 2 Form 1", "Mode 2 Form 2"
  std::string area;      // "sync or header", "subheader", "user data", "EDC/ECC", "across the next sync"
};

// The place of sector position `q` (0 to 2351) in the raw `sector`, by its own
// header and, for Mode 2, the form its subheader gives.
SectorPlace PlaceOf(const uint8_t* sector, int32_t q);
