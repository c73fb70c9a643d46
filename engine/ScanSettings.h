#pragma once
// What a scan looks for, chosen once by the window or the command line and
// handed down to every file it reads.
#include <cstdint>

#include "SignatureTable.h"

struct ScanSettings {
  int32_t step = 1;                  // distance in bytes between tested positions: 1, 2 or 4
  ModeMask modes = Mode1 | Mode2XA;  // the sector modes to check
};
