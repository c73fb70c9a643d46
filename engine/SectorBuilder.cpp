#include "SectorBuilder.h"

#include <cstring>

#include "SignatureTable.h"

namespace {

struct HeaderEdcTables {
  uint32_t sync;  // of the sync field and a zero header, followed by 2048 zeros
  uint32_t byte[4][256];  // of header byte i alone, followed by 2048 zeros
};

const HeaderEdcTables& HeaderEdc() {
  static const HeaderEdcTables tables = [] {
    HeaderEdcTables h{};
    uint8_t bytes[Mode1EdcAt] = {};
    std::memcpy(bytes, SyncPattern, SyncLength);
    h.sync = SectorEdcPortable(bytes, Mode1EdcAt);
    std::memset(bytes, 0, SyncLength);
    uint32_t bit[4][8];
    for (int i = 0; i < 4; ++i)
      for (int b = 0; b < 8; ++b) {
        bytes[SectorHeaderAt + i] = static_cast<uint8_t>(1u << b);
        bit[i][b] = SectorEdcPortable(bytes, Mode1EdcAt);
        bytes[SectorHeaderAt + i] = 0;
      }
    for (int i = 0; i < 4; ++i)
      for (unsigned v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
          if ((v >> b) & 1) h.byte[i][v] ^= bit[i][b];
    return h;
  }();
  return tables;
}

uint8_t Bcd(int value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

}  // namespace

void WriteSyncField(uint8_t* sector) { std::memcpy(sector, SyncPattern, SyncLength); }

void WriteSectorHeader(uint8_t* sector, int64_t lba, uint8_t mode) {
  const int64_t address = lba + LbaToAddressOffset;
  const int64_t frames = address < 0 ? 0 : address;
  const int minute = static_cast<int>((frames / (60 * 75)) % 160);
  sector[SectorHeaderAt] = Bcd(minute);
  sector[SectorHeaderAt + 1] = Bcd(static_cast<int>((frames / 75) % 60));
  sector[SectorHeaderAt + 2] = Bcd(static_cast<int>(frames % 75));
  sector[SectorHeaderAt + 3] = mode;
}

void BuildMode1Sector(uint8_t* sector, const uint8_t* userData, int64_t lba) {
  WriteSyncField(sector);
  WriteSectorHeader(sector, lba, 1);
  // No initial value and no final XOR: the EDC of the whole is that of the user
  // data alone (leading zeros add nothing) plus that of the first 16 bytes
  // followed by 2048 zeros, which the header tables give.
  const HeaderEdcTables& h = HeaderEdc();
  const uint32_t edc = SectorEdcCopying(userData, BlockSize, sector + Mode1DataAt) ^ h.sync ^
                       h.byte[0][sector[12]] ^ h.byte[1][sector[13]] ^ h.byte[2][sector[14]] ^
                       h.byte[3][sector[15]];
  for (int i = 0; i < 4; ++i) sector[Mode1EdcAt + i] = static_cast<uint8_t>(edc >> (8 * i));
  std::memset(sector + Mode1ZeroAt, 0, EccPAt - Mode1ZeroAt);
  WriteSectorEcc(sector);
}
