#pragma once
// Where the ISO 9660 reader gets its sectors: the image, or a test's bytes.
#include <cstdint>

namespace iso9660 {

inline constexpr int BlockBytes = 2048;

class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // The 2048 bytes of user data of the sector at disc address `lba`; false when
  // the image does not hold that sector or it cannot be read.
  virtual bool Read(int64_t lba, uint8_t* data) = 0;
};

}  // namespace iso9660
