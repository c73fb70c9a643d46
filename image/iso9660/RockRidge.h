#pragma once
// Rock Ridge (RRIP) in the System Use Sharing Protocol's entries of a directory
// record: the POSIX name (NM), and the links of directories moved out of a deep
// tree (CL, RE). Continuation areas (CE) are followed within fixed bounds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SectorSource.h"

namespace iso9660 {

// The longest name taken, and the most continuation areas one record may chain.
inline constexpr size_t MaxNameBytes = 4096;
inline constexpr int MaxContinuations = 32;

struct RockRidge {
  bool hasName = false;
  std::string name;
  bool relocated = false;      // RE: listed where a CL entry points at it instead
  bool hasChildLink = false;   // CL: a directory that was moved, at `childLink`
  uint32_t childLink = 0;
};

// Where a volume's entries start in each record's system use area, from the SP
// entry of its root's "." record (which may follow an XA record); -1 when the
// volume has no SP entry and so no Rock Ridge.
int SuspOffset(std::string_view rootSystemUse);

// Reads the entries of `area` (from the offset SuspOffset gave); the sectors of
// continuation areas read are added to `continuations`. False, with `problem`
// set, on damage.
bool ReadRockRidge(std::string_view area, SectorSource& source, RockRidge& rr,
                   std::vector<uint32_t>& continuations, std::string& problem);

}  // namespace iso9660
