#include "SectorPlace.h"

#include "engine/SectorBuilder.h"
#include "engine/SignatureTable.h"

namespace {

// Mode 2 XA: the subheader's eight bytes follow the header; its submode byte
// (the third, repeated in the seventh) says Form 2 with bit 5.
constexpr int SubheaderAt = Mode1DataAt;
constexpr int SubmodeAt = SubheaderAt + 2;
constexpr uint8_t Form2Bit = 0x20;
constexpr int Mode2DataAt = SubheaderAt + 8;
constexpr int Form1EdcAt = Mode2DataAt + 2048;  // user data, then EDC and ECC
constexpr int Form2EdcAt = Mode2DataAt + 2324;  // user data, then the EDC alone

}  // namespace

SectorPlace PlaceOf(const uint8_t* sector, int32_t q) {
  const uint8_t mode = sector[SectorHeaderAt + 3];
  SectorPlace place{mode, {}, {}};
  int dataFrom = Mode1DataAt;
  int dataTo = RawSectorSize;
  if (mode == 1) {
    place.modeName = "Mode 1";
    dataTo = Mode1EdcAt;
  } else if (mode == 2) {
    const bool form2 = (sector[SubmodeAt] & Form2Bit) != 0;
    place.modeName = form2 ? "Mode 2 Form 2" : "Mode 2 Form 1";
    dataFrom = Mode2DataAt;
    dataTo = form2 ? Form2EdcAt : Form1EdcAt;
  } else {
    place.modeName = "Mode " + std::to_string(mode);
  }
  place.area = q > RawSectorSize - SyncLength ? "across the next sync"
               : q < Mode1DataAt              ? "sync or header"
               : q < dataFrom                 ? "subheader"
               : q < dataTo                   ? "user data"
                                              : "EDC/ECC";
  return place;
}
