/*
 * Records which file or file-system area owns each sector of an ISO 9660 volume and answers
 * lookups by sector. Directory entries become nodes, each holding a parent index and a slice of
 * one shared name string. File extents and areas become pieces. Seal must run after all adds and
 * before Find: it sorts the pieces by first sector, folds identical file extents into one that
 * counts its extra names, and gives each piece a running reach so that Find can stop scanning back
 * early.
 */
#include "IsoMap.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace iso9660 {

const char* SectorUseName(SectorUse use) {
  switch (use) {
    case SectorUse::File:
      return "file";
    case SectorUse::SystemArea:
      return "system area";
    case SectorUse::VolumeDescriptor:
      return "volume descriptor";
    case SectorUse::PathTable:
      return "path table";
    case SectorUse::Directory:
      return "directory";
    case SectorUse::ExtendedAttributes:
      return "extended attribute record";
    case SectorUse::FreeSpace:
      return "free space";
  }
  // A value outside the enum falls through to "free space".
  return "free space";
}

// Node 0 is the root, with an empty name; PathOf stops there, so the root never appears in a path.
IsoMap::IsoMap() { nodes_.push_back({0, 0, 0}); }

uint32_t IsoMap::AddNode(uint32_t parent, std::string_view name) {
  // A parent always comes before its children, so that a path never loops.
  const auto node = static_cast<uint32_t>(nodes_.size());
  // A parent index that does not come before this node is replaced by the root, so walking up the
  // parents always ends at 0.
  nodes_.push_back({parent < node ? parent : 0, static_cast<uint32_t>(names_.size()),
                    static_cast<uint32_t>(name.size())});
  names_.append(name);
  return node;
}

void IsoMap::AddFile(uint32_t node, const FileExtent& e) {
  if (e.sectors == 0) return;
  const uint64_t n = e.sectors;
  uint64_t span = n;
  // The span counts the gap sectors between units. For example, 5 sectors in units of 2 with gap 3
  // sit at 0, 1, 5, 6 and 10, so span = 4/2*5 + 4%2 + 1 = 11.
  if (e.unit > 0) span = (n - 1) / e.unit * (uint64_t{e.unit} + e.gap) + (n - 1) % e.unit + 1;
  pieces_.push_back({e.first, e.sectors, span, 0, e.base, node, static_cast<uint32_t>(pieces_.size()), 0, e.unit,
                     e.unit > 0 ? e.gap : uint8_t{0}, SectorUse::File, e.form2, e.secondTree});
}

void IsoMap::AddArea(SectorUse use, uint32_t first, uint64_t sectors) {
  if (sectors == 0) return;
  // An area is clamped to 2^32-1 sectors and runs without gaps, so its span equals its count.
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(sectors, std::numeric_limits<uint32_t>::max()));
  pieces_.push_back({first, count, count, 0, 0, 0, static_cast<uint32_t>(pieces_.size()), 0, 0, 0, use, false, false});
}

void IsoMap::Seal() {
  const auto key = [](const Piece& p) {
    return std::tie(p.first, p.count, p.span, p.unit, p.gap, p.use, p.form2, p.base, p.order);
  };
  // Sorting by first sector with the add order last puts identical extents next to each other, the
  // earliest added first.
  std::sort(pieces_.begin(), pieces_.end(), [&](const Piece& a, const Piece& b) { return key(a) < key(b); });
  // Two names of one extent are hard links: the first in the walk's order keeps
  // it, and says how many more there are.
  size_t kept = 0;
  for (const Piece& p : pieces_) {
    if (kept > 0) {
      Piece& last = pieces_[kept - 1];
      if (p.use == SectorUse::File && last.use == SectorUse::File && p.first == last.first && p.count == last.count &&
          p.unit == last.unit && p.gap == last.gap && p.form2 == last.form2 && p.base == last.base) {
        // Only a different node in the same tree counts as another name, and moreNames stops at
        // the uint16 maximum.
        if (p.node != last.node && p.secondTree == last.secondTree &&
            last.moreNames < std::numeric_limits<uint16_t>::max())
          ++last.moreNames;
        continue;
      }
    }
    pieces_[kept++] = p;
  }
  pieces_.resize(kept);
  pieces_.shrink_to_fit();
  nodes_.shrink_to_fit();
  names_.shrink_to_fit();
  uint64_t reach = 0;
  // Reach never decreases along the sorted pieces, so Find can stop at the first piece whose reach
  // does not pass the sector.
  for (Piece& p : pieces_) {
    reach = std::max(reach, uint64_t{p.first} + p.span);
    p.reach = reach;
  }
}

int64_t IsoMap::IndexIn(const Piece& p, uint64_t rel) {
  if (rel >= p.span) return -1;
  if (p.unit == 0) return static_cast<int64_t>(rel);
  const uint64_t period = uint64_t{p.unit} + p.gap;
  const uint64_t at = rel % period;
  // For example, with unit 2 and gap 3 the period is 5: rel 5 gives at 0 and index 2, while rel 7
  // gives at 2, which lies inside the gap, so the result is -1.
  if (at >= p.unit) return -1;
  const uint64_t index = rel / period * p.unit + at;
  return index < p.count ? static_cast<int64_t>(index) : -1;
}

SectorOwner IsoMap::Find(int64_t lba) const {
  SectorOwner owner;
  // A sector outside the uint32 range can belong to no piece.
  if (lba < 0 || lba > std::numeric_limits<uint32_t>::max()) return owner;
  const auto sector = static_cast<uint64_t>(lba);
  // `it` points past the last piece starting at or before the sector, so only pieces before it can
  // cover that sector.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), sector,
                             [](uint64_t s, const Piece& p) { return s < p.first; });
  const Piece* best = nullptr;
  int64_t bestIndex = -1;
  // Pieces further back can still cover the sector while the furthest end of
  // those before them lies past it.
  while (it != pieces_.begin()) {
    const Piece& p = *--it;
    if (p.reach <= sector) break;
    const int64_t index = IndexIn(p, sector - p.first);
    // Among overlapping pieces, the one with the lowest order, which was added first, wins.
    if (index >= 0 && (best == nullptr || p.order < best->order)) {
      best = &p;
      bestIndex = index;
    }
  }
  if (best == nullptr) return owner;
  owner.use = best->use;
  if (best->use == SectorUse::File) {
    owner.path = PathOf(best->node);
    // For example, a Form 1 piece with base 4096 and index 3 gives 4096 + 3*2048 = 10240.
    owner.sectorOffset = best->base + bestIndex * (best->form2 ? Form2Bytes : Form1Bytes);
    owner.moreNames = best->moreNames;
  }
  return owner;
}

std::string IsoMap::PathOf(uint32_t node) const {
  std::vector<uint32_t> chain;
  // The n < size check ends the walk at a node index that is out of range.
  for (uint32_t n = node; n != 0 && n < nodes_.size(); n = nodes_[n].parent) chain.push_back(n);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '/';
    path.append(names_, nodes_[*it].nameAt, nodes_[*it].nameLength);
  }
  return path;
}

size_t IsoMap::BytesHeld() const {
  return nodes_.capacity() * sizeof(Node) + names_.capacity() + pieces_.capacity() * sizeof(Piece);
}

}  // namespace iso9660
