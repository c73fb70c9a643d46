/*
 * Parses fixed ISO 9660 layouts out of raw sector bytes: directory records, the volume descriptor
 * fields at their fixed offsets, and names turned into the strings a user sees. ReadRecord bounds
 * every record against `limit` and returns the identifier and system use area as views into the
 * caller's sector, so that buffer must outlive the DirRecord. ReadDescriptor reuses ReadRecord on
 * the root record embedded in the descriptor. JolietName decodes big-endian UTF-16 units to UTF-8,
 * then strips the version through PlainName.
 */
#include "Records.h"

#include <cstring>

namespace iso9660 {

namespace {

constexpr size_t RecordHead = 33;  // the fixed fields, up to the identifier

}  // namespace

RecordRead ReadRecord(const uint8_t* sector, size_t at, size_t limit, DirRecord& r) {
  // Checking `at < limit` first keeps the byte read in range; a zero length byte is the padding
  // after a sector's last record.
  if (at >= limit || sector[at] == 0) return RecordRead::EndOfSector;
  const uint8_t* p = sector + at;
  r.size = p[0];
  // A record must hold the 33 fixed bytes plus at least one identifier byte; `limit - at` cannot
  // wrap because `at < limit` was checked above.
  if (r.size < RecordHead + 1 || r.size > limit - at) return RecordRead::Damaged;
  const size_t idLength = p[32];
  // An empty identifier, or one reaching past the record's own length, is damage.
  if (idLength == 0 || RecordHead + idLength > r.size) return RecordRead::Damaged;
  r.extendedAttributes = p[1];
  r.extent = Le32(p + 2);
  r.dataLength = Le32(p + 10);
  r.flags = p[25];
  r.unit = p[26];
  r.gap = p[27];
  r.identifier = std::string_view(reinterpret_cast<const char*>(p + RecordHead), idLength);
  // The identifier is padded to an even length; the system use area follows.
  const size_t suAt = RecordHead + idLength + (idLength % 2 == 0 ? 1 : 0);
  // Worked example: with a 4-byte identifier, 33 + 4 is odd, so one pad byte follows and the
  // system use area starts at 38. With a 1-byte identifier it starts at 34. If that offset reaches
  // the record's end, the view is empty.
  r.systemUse = suAt < r.size ? std::string_view(reinterpret_cast<const char*>(p + suAt), r.size - suAt)
                              : std::string_view();
  return RecordRead::Record;
}

// Compares bytes 1 to 5; the caller must supply at least six bytes.
bool IsCd001(const uint8_t* sector) { return std::memcmp(sector + 1, "CD001", 5) == 0; }

bool IsOtherDescriptor(const uint8_t* sector) {
  for (const char* id : {"BEA01", "NSR02", "NSR03", "TEA01", "BOOT2", "CDW02"})
    if (std::memcmp(sector + 1, id, 5) == 0) return true;
  return false;
}

bool ReadDescriptor(const uint8_t* s, VolumeDescriptor& vd) {
  vd.type = s[0];
  // Other descriptor types return true after setting only `type`, because none of the later fields
  // or a root record are read for them.
  if (vd.type != 1 && vd.type != 2) return true;
  vd.spaceSize = Le32(s + 80);
  vd.blockSize = Le16(s + 128);
  vd.pathTableSize = Le32(s + 132);
  // The L tables are little-endian and the M tables big-endian.
  vd.pathTables[0] = Le32(s + 140);
  vd.pathTables[1] = Le32(s + 144);
  vd.pathTables[2] = Be32(s + 148);
  vd.pathTables[3] = Be32(s + 152);
  // UCS-2 levels 1 to 3 by their escape sequences.
  vd.joliet = vd.type == 2 && s[88] == '%' && s[89] == '/' && (s[90] == '@' || s[90] == 'C' || s[90] == 'E');
  // The root record sits at byte 156 and is read within 34 bytes: 33 fixed bytes plus a one-byte
  // identifier.
  return ReadRecord(s + 156, 0, 34, vd.root) == RecordRead::Record;
}

std::string PlainName(std::string_view id) {
  std::string_view name = id;
  // The version: a ';' and digits.
  const size_t semicolon = name.rfind(';');
  // The version is stripped only when every character after the last ';' is a digit. For example,
  // "README.TXT;1" becomes "README.TXT", and "FILE.;1" becomes "FILE." and then "FILE".
  if (semicolon != std::string_view::npos &&
      name.find_first_not_of("0123456789", semicolon + 1) == std::string_view::npos)
    name = name.substr(0, semicolon);
  // The size check keeps a lone ".".
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  // If stripping left nothing, as with ";1", the identifier is returned unchanged.
  return std::string(name.empty() ? id : name);
}

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string JolietName(std::string_view id) {
  std::string out;
  const auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(id[i]) << 8 | static_cast<uint8_t>(id[i + 1]));
  };
  // An odd trailing byte is ignored.
  for (size_t i = 0; i + 1 < id.size(); i += 2) {
    uint32_t c = unit(i);
    // A high surrogate followed by a low one is combined. For example, D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < id.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      // Together with the loop's own step, this skips both units of the pair.
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // half a pair
    }
    AppendUtf8(out, c);
  }
  return PlainName(out);
}

bool IsForm2File(std::string_view su) {
  constexpr uint16_t Form2Attribute = 0x1000;
  // The XA record must be at least 14 bytes and carry 'X' 'A' at bytes 6 and 7; its attribute word
  // is big-endian at bytes 4 and 5.
  if (su.size() < 14 || su[6] != 'X' || su[7] != 'A') return false;
  const auto attributes = static_cast<uint16_t>(static_cast<uint8_t>(su[4]) << 8 | static_cast<uint8_t>(su[5]));
  return (attributes & Form2Attribute) != 0;
}

}  // namespace iso9660
