#include "VolumeMap.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "Records.h"
#include "RockRidge.h"

namespace iso9660 {

namespace {

// Descriptors read before giving up on finding the set's end.
constexpr int MaxDescriptors = 64;

uint64_t SectorsOf(uint64_t bytes) { return (bytes + BlockBytes - 1) / BlockBytes; }

std::string At(int64_t lba) { return " at LBA " + std::to_string(lba); }

enum class Naming { Plain, Joliet, RockRidge };

class TreeWalk {
 public:
  TreeWalk(SectorSource& source, const VolumeLimits& limits, VolumeMap& out)
      : source_(source), limits_(limits), out_(out), directoryBudget_(limits.imageSectors) {}

  // Walks the tree under `root`, named by `naming`; its files go into the map
  // only when `mapFiles`, its directories always. A second tree's files rank
  // after the first's.
  bool Walk(const DirRecord& root, Naming naming, bool mapFiles, int suspOffset, bool secondTree = false);

 private:
  struct Pending {
    uint32_t extent;
    uint32_t length;
    uint32_t node;
  };
  // A multi-extent file goes on in the next record of the same name.
  struct OpenFile {
    bool open = false;
    std::string identifier;
    uint32_t node = 0;
    int64_t base = 0;
  };

  bool Fail(std::string problem) {
    out_.problem = std::move(problem);
    return false;
  }
  bool ReadDirectory(const Pending& dir, Naming naming, bool mapFiles, int suspOffset, std::vector<Pending>& subdirs);
  bool secondTree_ = false;
  bool LengthOfMoved(uint32_t extent, uint32_t& length);

  SectorSource& source_;
  const VolumeLimits& limits_;
  VolumeMap& out_;
  int64_t directoryBudget_;
  int64_t entries_ = 0;
  std::unordered_set<uint32_t> seen_;
  std::vector<uint32_t> continuations_;  // the sectors of the continuation areas read
};

bool TreeWalk::LengthOfMoved(uint32_t extent, uint32_t& length) {
  uint8_t sector[BlockBytes];
  DirRecord self;
  if (!source_.Read(extent, sector) || ReadRecord(sector, 0, BlockBytes, self) != RecordRead::Record ||
      !self.IsSelfOrParent())
    return Fail("a moved directory" + At(extent) + " does not open with its own record");
  length = self.dataLength;
  return true;
}

bool TreeWalk::Walk(const DirRecord& root, Naming naming, bool mapFiles, int suspOffset, bool secondTree) {
  secondTree_ = secondTree;
  std::vector<Pending> stack{{root.extent, root.dataLength, 0}};
  std::vector<Pending> subdirs;
  while (!stack.empty()) {
    const Pending dir = stack.back();
    stack.pop_back();
    // A directory listed twice, or inside itself, is read once.
    if (!seen_.insert(dir.extent).second) continue;
    subdirs.clear();
    if (!ReadDirectory(dir, naming, mapFiles, suspOffset, subdirs)) return false;
    // The first subdirectory is read next: a walk in the directories' own order.
    stack.insert(stack.end(), subdirs.rbegin(), subdirs.rend());
  }
  std::sort(continuations_.begin(), continuations_.end());
  continuations_.erase(std::unique(continuations_.begin(), continuations_.end()), continuations_.end());
  for (uint32_t lba : continuations_) out_.map.AddArea(SectorUse::Directory, lba, 1);
  continuations_.clear();
  return true;
}

bool TreeWalk::ReadDirectory(const Pending& dir, Naming naming, bool mapFiles, int suspOffset,
                             std::vector<Pending>& subdirs) {
  const uint64_t sectors = SectorsOf(dir.length);
  if (sectors == 0) return Fail("a directory of no sectors" + At(dir.extent));
  directoryBudget_ -= static_cast<int64_t>(sectors);
  if (directoryBudget_ < 0) return Fail("its directories need more sectors than the image holds");
  out_.map.AddArea(SectorUse::Directory, dir.extent, sectors);
  uint8_t sector[BlockBytes];
  OpenFile file;
  for (uint64_t s = 0; s < sectors; ++s) {
    const int64_t lba = int64_t{dir.extent} + static_cast<int64_t>(s);
    if (!source_.Read(lba, sector)) return Fail("a directory sector" + At(lba) + " is not in the image");
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(BlockBytes, dir.length - s * BlockBytes));
    DirRecord r;
    for (size_t at = 0;; at += r.size) {
      const RecordRead read = ReadRecord(sector, at, limit, r);
      if (read == RecordRead::EndOfSector) break;
      if (read == RecordRead::Damaged) return Fail("a directory record runs past the end of its sector or directory" + At(lba));
      if (++entries_ > limits_.maxEntries)
        return Fail("it has more than " + std::to_string(limits_.maxEntries) + " directory entries");
      RockRidge rr;
      std::string problem;
      // A directory's own record may hold a continuation area too (the root's
      // holds the ER entry that names the extension): it is read for its sectors.
      if (naming == Naming::RockRidge && suspOffset >= 0 && static_cast<size_t>(suspOffset) < r.systemUse.size() &&
          !ReadRockRidge(r.systemUse.substr(static_cast<size_t>(suspOffset)), source_, rr, continuations_, problem))
        return Fail(problem + ", in the directory" + At(lba));
      // A record may have a continuation area or two of its own, not a chain each.
      if (static_cast<int64_t>(continuations_.size()) > 2 * (entries_ + limits_.imageSectors))
        return Fail("its Rock Ridge continuation areas are more than twice its entries and sectors");
      if (r.IsSelfOrParent()) continue;
      if (rr.relocated) continue;  // listed again where its CL entry stands
      const bool isDirectory = (r.flags & IsDirectoryFlag) != 0 || rr.hasChildLink;
      if (!mapFiles && !isDirectory) continue;
      std::string name;
      if (mapFiles) {
        name = rr.hasName ? rr.name : naming == Naming::Joliet ? JolietName(r.identifier) : PlainName(r.identifier);
        if (name.empty()) name = PlainName(r.identifier);
      }
      if (isDirectory) {
        Pending sub{r.extent, r.dataLength, 0};
        if (rr.hasChildLink) {
          sub.extent = rr.childLink;
          if (!LengthOfMoved(sub.extent, sub.length)) return false;
        }
        if (mapFiles) sub.node = out_.map.AddNode(dir.node, name);
        subdirs.push_back(sub);
        file.open = false;
        continue;
      }
      const bool goesOn = file.open && file.identifier == r.identifier;
      if (!goesOn) {
        file.node = out_.map.AddNode(dir.node, name);
        file.base = 0;
        file.identifier.assign(r.identifier);
      }
      const bool form2 = IsForm2File(r.systemUse);
      const uint64_t dataSectors = SectorsOf(r.dataLength);
      out_.map.AddArea(SectorUse::ExtendedAttributes, r.extent, r.extendedAttributes);
      out_.map.AddFile(file.node, {r.extent + r.extendedAttributes, static_cast<uint32_t>(dataSectors), r.unit, r.gap,
                                   form2, file.base, secondTree_});
      file.base += form2 ? static_cast<int64_t>(dataSectors) * Form2Bytes : int64_t{r.dataLength};
      file.open = (r.flags & MoreExtentsFlag) != 0;
    }
  }
  return true;
}

}  // namespace

VolumeMap ReadVolume(SectorSource& source, int64_t start, const VolumeLimits& limits) {
  VolumeMap out;
  uint8_t sector[BlockBytes];
  const int64_t first = start + 16;
  if (!source.Read(first, sector) || !IsCd001(sector)) return out;  // UDF alone, or no file system
  out.state = VolumeMap::State::Damaged;
  VolumeDescriptor primary, joliet;
  bool havePrimary = false, haveJoliet = false;
  int count = 0;
  std::vector<VolumeDescriptor> all;
  for (; count < MaxDescriptors; ++count) {
    if (count > 0 && !source.Read(first + count, sector)) break;
    if (!IsCd001(sector)) {
      if (IsOtherDescriptor(sector)) continue;  // a UDF bridge's descriptors follow ISO 9660's
      break;
    }
    VolumeDescriptor vd;
    if (!ReadDescriptor(sector, vd)) {
      // Only the primary's tree is needed; a supplementary one that is damaged is passed over.
      if (vd.type != 1 || havePrimary) continue;
      out.problem = "the primary volume descriptor's root record is damaged" + At(first + count);
      return out;
    }
    if (vd.type == 1 && !havePrimary) {
      primary = vd;
      havePrimary = true;
    } else if (vd.type == 2 && vd.joliet && !haveJoliet) {
      joliet = vd;
      haveJoliet = true;
    }
    if (vd.type == 1 || vd.type == 2) all.push_back(vd);
  }
  if (!havePrimary) {
    out.problem = "it has no primary volume descriptor";
    return out;
  }
  if (primary.blockSize != BlockBytes) {
    out.problem = "its logical blocks are of " + std::to_string(primary.blockSize) + " bytes, not 2048";
    return out;
  }
  IsoMap& map = out.map;
  map.AddArea(SectorUse::SystemArea, static_cast<uint32_t>(start), 16);
  map.AddArea(SectorUse::VolumeDescriptor, static_cast<uint32_t>(first), static_cast<uint64_t>(count));
  // Rock Ridge by the SP entry of the root's own record.
  int suspOffset = -1;
  {
    DirRecord self;
    if (!source.Read(primary.root.extent, sector)) {
      out.problem = "the root directory" + At(primary.root.extent) + " is not in the image";
      return out;
    }
    if (ReadRecord(sector, 0, BlockBytes, self) == RecordRead::Record && self.IsSelfOrParent())
      suspOffset = SuspOffset(self.systemUse);
  }
  const Naming naming = suspOffset >= 0 ? Naming::RockRidge : haveJoliet ? Naming::Joliet : Naming::Plain;
  TreeWalk walk(source, limits, out);
  if (naming == Naming::Joliet) {
    // A file hidden from the Joliet tree keeps its plain name.
    if (!walk.Walk(joliet.root, Naming::Joliet, true, -1) || !walk.Walk(primary.root, Naming::Plain, true, -1, true))
      return out;
  } else {
    if (!walk.Walk(primary.root, naming, true, suspOffset)) return out;
    if (haveJoliet && !walk.Walk(joliet.root, Naming::Joliet, false, -1)) return out;
  }
  // After the trees: where a table's stated size reaches over files, the files win.
  for (const VolumeDescriptor& vd : all)
    for (uint32_t table : vd.pathTables)
      if (table != 0) map.AddArea(SectorUse::PathTable, table, SectorsOf(vd.pathTableSize));
  map.Seal();
  out.state = VolumeMap::State::Read;
  return out;
}

}  // namespace iso9660
