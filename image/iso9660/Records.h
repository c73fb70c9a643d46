#pragma once
// The fixed layouts of ISO 9660 (ECMA-119): volume descriptors and directory
// records, read from bytes the image gave and never trusted beyond them.
#include <cstdint>
#include <string>
#include <string_view>

namespace iso9660 {

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
}
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Directory record flags.
inline constexpr uint8_t IsDirectoryFlag = 0x02;
inline constexpr uint8_t MoreExtentsFlag = 0x80;

struct DirRecord {
  uint32_t size = 0;  // the record's own length in bytes
  uint8_t extendedAttributes = 0;  // sectors of extended attribute record ahead of the data
  uint32_t extent = 0;
  uint32_t dataLength = 0;
  uint8_t flags = 0;
  uint8_t unit = 0;  // interleaving: file unit size, then the gap, in sectors
  uint8_t gap = 0;
  std::string_view identifier;
  std::string_view systemUse;
  bool IsSelfOrParent() const { return identifier.size() == 1 && (identifier[0] == 0 || identifier[0] == 1); }
};

enum class RecordRead { Record, EndOfSector, Damaged };

// The record at `at` among the `limit` bytes of a directory sector. A zero
// length byte ends the sector's records; a record that runs past `limit` or is
// too short for its name is damage.
RecordRead ReadRecord(const uint8_t* sector, size_t at, size_t limit, DirRecord& record);

struct VolumeDescriptor {
  uint8_t type = 0;  // 0 boot record, 1 primary, 2 supplementary, 255 terminator
  bool joliet = false;
  uint32_t blockSize = 0;
  uint32_t spaceSize = 0;
  uint32_t pathTableSize = 0;
  uint32_t pathTables[4] = {};  // L, optional L, M, optional M; 0 for none
  DirRecord root;
};

// True for a sector that holds a volume descriptor ("CD001"); `known` also for
// the descriptors of other standards that share the area (UDF's "BEA01" ...).
bool IsCd001(const uint8_t* sector);
bool IsOtherDescriptor(const uint8_t* sector);
// Reads a CD001 descriptor; false when its root record is damaged.
bool ReadDescriptor(const uint8_t* sector, VolumeDescriptor& vd);

// Names as the user sees them: an ISO 9660 name without its ";1" (and the dot
// left before it), a Joliet name from UCS-2 big-endian to UTF-8.
std::string PlainName(std::string_view identifier);
std::string JolietName(std::string_view identifier);

// A Mode 2 Form 2 file by the XA record that opens its system use area.
bool IsForm2File(std::string_view systemUse);

}  // namespace iso9660
