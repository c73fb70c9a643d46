/*
 * Scans the SUSP entries of one directory record's system use area for NM, RE, CL, CE and ST. It
 * follows CE links through the SectorSource, copying each continuation into a local string. At
 * most MaxContinuations areas are read, each kept inside a single sector. SuspOffset finds where
 * entries start from the SP entry, either at the area's start or after a 14-byte XA record. An NM
 * name flagged to continue is carried across entries and continuation areas.
 */
#include "RockRidge.h"

#include "Records.h"

namespace iso9660 {

namespace {

constexpr size_t EntryHead = 4;  // signature, length, version

// Only two bytes are compared; callers pass entries of at least EntryHead bytes.
bool Is(std::string_view entry, const char* signature) {
  return entry[0] == signature[0] && entry[1] == signature[1];
}

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

int SuspOffset(std::string_view su) {
  // The XA record, when there is one, is 14 bytes long.
  for (int at : {0, 14}) {
    if (su.size() < static_cast<size_t>(at) + 7) continue;
    const std::string_view sp = su.substr(static_cast<size_t>(at));
    // SP must be at least 7 bytes long and carry 0xBE 0xEF; its byte 6 is the number of bytes to
    // skip. For example, SP after an XA record with a skip of 0 gives 14.
    if (Is(sp, "SP") && static_cast<uint8_t>(sp[2]) >= 7 && static_cast<uint8_t>(sp[4]) == 0xBE &&
        static_cast<uint8_t>(sp[5]) == 0xEF)
      return at + static_cast<uint8_t>(sp[6]);
  }
  return -1;
}

bool ReadRockRidge(std::string_view area, SectorSource& source, RockRidge& rr, std::vector<uint32_t>& continuations,
                   std::string& problem) {
  uint8_t sector[BlockBytes];
  std::string held;  // a continuation area's bytes, while its entries are read
  // This persists across hops, so a name continued into a continuation area is appended rather
  // than restarted.
  bool nameGoesOn = false;
  for (int hop = 0;; ++hop) {
    // Only the last CE seen in an area is followed, because each one overwrites these.
    uint32_t nextBlock = 0, nextOffset = 0, nextLength = 0;
    bool next = false;
    size_t at = 0;
    while (at + EntryHead <= area.size()) {
      const std::string_view rest = area.substr(at);
      const size_t length = static_cast<uint8_t>(rest[2]);
      // Padding ends the entries; so does an entry too short to be one.
      if (rest[0] == 0 || length < EntryHead) break;
      // A stated length past the area's end is damage, not padding.
      if (length > rest.size()) {
        problem = "a system use entry runs past its area";
        return false;
      }
      const std::string_view entry = rest.substr(0, length);
      // Entries after ST are not read, but a CE seen before it is still followed.
      if (Is(entry, "ST")) break;
      if (Is(entry, "CE") && length >= 28) {
        next = true;
        nextBlock = Le32(Bytes(entry) + 4);
        nextOffset = Le32(Bytes(entry) + 12);
        nextLength = Le32(Bytes(entry) + 20);
      } else if (Is(entry, "NM") && length >= 5) {
        const uint8_t flags = static_cast<uint8_t>(entry[4]);
        if ((flags & 0x06) == 0) {  // neither "." nor ".."
          // A new name replaces the old one unless the previous NM set bit 0, the continue flag.
          if (!nameGoesOn) rr.name.clear();
          rr.name.append(entry.substr(5));
          rr.hasName = true;
          nameGoesOn = (flags & 0x01) != 0;
          if (rr.name.size() > MaxNameBytes) {
            problem = "a Rock Ridge name longer than " + std::to_string(MaxNameBytes) + " bytes";
            return false;
          }
        }
      } else if (Is(entry, "RE")) {
        rr.relocated = true;
      } else if (Is(entry, "CL") && length >= 12) {
        rr.hasChildLink = true;
        rr.childLink = Le32(Bytes(entry) + 4);
      }
      at += length;
    }
    if (!next) return true;
    // The record's own area plus its continuations may total 32 areas; needing a 33rd fails.
    if (hop + 1 >= MaxContinuations) {
      problem = "more than " + std::to_string(MaxContinuations) + " continuation areas for one directory record";
      return false;
    }
    // Written so it cannot overflow. For example, offset 2000 with length 100 fails because 100 >
    // 48.
    if (nextOffset >= BlockBytes || nextLength > BlockBytes - nextOffset) {
      problem = "a continuation area at LBA " + std::to_string(nextBlock) + " runs past its sector";
      return false;
    }
    if (!source.Read(nextBlock, sector)) {
      problem = "a continuation area at LBA " + std::to_string(nextBlock) + " is not in the image";
      return false;
    }
    // Repeated sectors may be pushed; the caller deduplicates them.
    continuations.push_back(nextBlock);
    // The bytes are copied because `sector` is overwritten on the next hop.
    held.assign(reinterpret_cast<const char*>(sector) + nextOffset, nextLength);
    area = held;
  }
}

}  // namespace iso9660
