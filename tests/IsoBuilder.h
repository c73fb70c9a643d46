#pragma once
// Small ISO 9660 images written byte by byte, for what no mastering tool writes
// on demand: several extents, interleaving, Form 2 files, damage.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image/iso9660/SectorSource.h"

namespace testing_support {

struct IsoEntry {
  IsoEntry(std::string id_, uint32_t extent_, uint32_t length_, uint8_t flags_ = 0, uint8_t unit_ = 0,
           uint8_t gap_ = 0, std::string systemUse_ = {})
      : id(std::move(id_)), extent(extent_), length(length_), flags(flags_), unit(unit_), gap(gap_),
        systemUse(std::move(systemUse_)) {}
  std::string id;  // as recorded, such as "A.DAT;1"
  uint32_t extent;
  uint32_t length;
  uint8_t flags;  // 0x02 directory, 0x80 more extents follow
  uint8_t unit;
  uint8_t gap;
  std::string systemUse;
  uint8_t extendedAttributes = 0;
};

inline void PutBoth32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
    p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

inline size_t IsoRecordSize(const IsoEntry& e) {
  return 33 + e.id.size() + (e.id.size() % 2 == 0 ? 1 : 0) + e.systemUse.size();
}

// Writes the record at `p`, which has room for IsoRecordSize(e) bytes.
inline void WriteIsoRecord(uint8_t* p, const IsoEntry& e) {
  const size_t idLength = e.id.size();
  const size_t size = IsoRecordSize(e);
  std::memset(p, 0, size);
  p[0] = static_cast<uint8_t>(size);
  p[1] = e.extendedAttributes;
  PutBoth32(p + 2, e.extent);
  PutBoth32(p + 10, e.length);
  p[25] = e.flags;
  p[26] = e.unit;
  p[27] = e.gap;
  p[28] = 1;
  p[31] = 1;  // volume sequence number 1, both ends
  p[32] = static_cast<uint8_t>(idLength);
  std::memcpy(p + 33, e.id.data(), idLength);
  std::memcpy(p + size - e.systemUse.size(), e.systemUse.data(), e.systemUse.size());
}

inline std::string IsoRecord(const IsoEntry& e) {
  std::string r(IsoRecordSize(e), '\0');
  WriteIsoRecord(reinterpret_cast<uint8_t*>(r.data()), e);
  return r;
}

// A System Use Sharing Protocol entry.
inline std::string SuEntry(const char* sig, const std::string& data) {
  return std::string(sig, 2) + static_cast<char>(4 + data.size()) + '\1' + data;
}
inline std::string SpEntry() { return SuEntry("SP", std::string("\xBE\xEF\0", 3)); }
inline std::string NmEntry(const std::string& name, bool goesOn = false) {
  return SuEntry("NM", std::string(1, goesOn ? '\1' : '\0') + name);
}
inline std::string Both32(uint32_t v) {
  std::string s(8, '\0');
  PutBoth32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}
inline std::string CeEntry(uint32_t block, uint32_t offset, uint32_t length) {
  return SuEntry("CE", Both32(block) + Both32(offset) + Both32(length));
}
// The XA record that opens a Mode 2 file's system use area.
inline std::string XaRecord(bool form2) {
  std::string xa(14, '\0');
  xa[4] = form2 ? '\x15' : '\x0D';  // attributes: Form 2 (0x1000) or Form 1 (0x0800), read by all
  xa[5] = '\x55';
  xa[6] = 'X';
  xa[7] = 'A';
  return xa;
}

class IsoImage {
 public:
  explicit IsoImage(uint32_t sectors) : bytes(size_t{sectors} * 2048, 0) {}
  std::vector<uint8_t> bytes;

  uint8_t* Sector(uint32_t lba) { return bytes.data() + size_t{lba} * 2048; }

  // A primary (type 1) or Joliet (type 2) descriptor at `at`, its root directory
  // at `root` of `rootLength` bytes.
  void Descriptor(uint32_t at, uint8_t type, uint32_t root, uint32_t rootLength, uint32_t pathTable = 0,
                  uint32_t pathTableSize = 0) {
    uint8_t* s = Sector(at);
    s[0] = type;
    std::memcpy(s + 1, "CD001", 5);
    s[6] = 1;
    PutBoth32(s + 80, static_cast<uint32_t>(bytes.size() / 2048));
    s[128] = 0x00;
    s[129] = 0x08;  // 2048, little-endian
    s[130] = 0x08;
    PutBoth32(s + 132, pathTableSize);
    for (int i = 0; i < 4; ++i) {
      s[140 + i] = static_cast<uint8_t>(pathTable >> (8 * i));
      s[148 + i] = static_cast<uint8_t>(pathTable >> (8 * (3 - i)));
    }
    if (type == 2) std::memcpy(s + 88, "%/E", 3);
    const std::string r = IsoRecord({std::string(1, '\0'), root, rootLength, 0x02});
    std::memcpy(s + 156, r.data(), r.size());
  }
  void Terminator(uint32_t at) {
    Sector(at)[0] = 255;
    std::memcpy(Sector(at) + 1, "CD001", 5);
  }

  // A directory at `lba`: "." and "..", then the entries, none across a sector's end.
  // Its length is `sectors` whole sectors.
  void Directory(uint32_t lba, uint32_t sectors, uint32_t parent, const std::vector<IsoEntry>& entries,
                 const std::string& selfSystemUse = {}) {
    size_t at = StartDirectory(lba, sectors, parent, selfSystemUse);
    for (const IsoEntry& e : entries) at = Append(lba, sectors, at, e);
  }
  // The same a record at a time: StartDirectory, then Append each entry.
  size_t StartDirectory(uint32_t lba, uint32_t sectors, uint32_t parent, const std::string& selfSystemUse = {}) {
    const size_t at = size_t{lba} * 2048;
    std::memset(bytes.data() + at, 0, size_t{sectors} * 2048);
    const size_t next = Append(lba, sectors, at, {std::string(1, '\0'), lba, sectors * 2048, 0x02, 0, 0, selfSystemUse});
    return Append(lba, sectors, next, {std::string(1, '\1'), parent, 2048, 0x02});
  }
  size_t Append(uint32_t lba, uint32_t sectors, size_t at, const IsoEntry& e) {
    const size_t size = IsoRecordSize(e);
    if (at % 2048 + size > 2048) at = (at / 2048 + 1) * 2048;
    if (at + size > size_t{lba + sectors} * 2048) std::abort();  // the test's own mistake
    WriteIsoRecord(bytes.data() + at, e);
    return at + size;
  }
};

// The sectors of an image in memory, counting the reads.
class MemorySectors : public iso9660::SectorSource {
 public:
  explicit MemorySectors(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Read(int64_t lba, uint8_t* data) override {
    if (lba < 0 || static_cast<uint64_t>(lba) >= bytes_.size() / 2048) return false;
    std::memcpy(data, bytes_.data() + lba * 2048, 2048);
    ++reads;
    return true;
  }
  int64_t reads = 0;

 private:
  const std::vector<uint8_t>& bytes_;
};

}  // namespace testing_support
