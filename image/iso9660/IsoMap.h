#pragma once
// Which file, or which part of the file system, holds each sector of an ISO 9660
// volume. It holds a few dozen bytes per file and directory plus their names,
// whatever the size of the image.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace iso9660 {

enum class SectorUse : uint8_t {
  File,
  SystemArea,
  VolumeDescriptor,
  PathTable,
  Directory,
  ExtendedAttributes,
  FreeSpace,
};

// "system area", "volume descriptor", ... as the result lines name them.
const char* SectorUseName(SectorUse use);

// Sector sizes of a file's data: Mode 2 Form 2 files keep 2324 bytes a sector.
inline constexpr int32_t Form1Bytes = 2048;
inline constexpr int32_t Form2Bytes = 2324;

struct SectorOwner {
  SectorUse use = SectorUse::FreeSpace;
  std::string path;          // File: its path in the image, names joined by '/'
  int64_t sectorOffset = 0;  // File: where the sector's user data starts in the file
  int32_t moreNames = 0;     // File: other names of the same data (hard links)
};

// A file's data in one extent: `sectors` of its sectors from `first` on, in units
// of `unit` sectors with `gap` sectors of other data between them (unit 0: one
// run), the first of them `base` bytes into the file.
struct FileExtent {
  uint32_t first = 0;
  uint32_t sectors = 0;
  uint8_t unit = 0;
  uint8_t gap = 0;
  bool form2 = false;
  int64_t base = 0;
  // From a second tree over the same files: named there only where the first
  // tree does not name the extent, and never counted as another name of it.
  bool secondTree = false;
};

class IsoMap {
 public:
  IsoMap();
  // An entry named `name` in the directory `parent` (0 is the root); its node.
  uint32_t AddNode(uint32_t parent, std::string_view name);
  void AddFile(uint32_t node, const FileExtent& extent);
  void AddArea(SectorUse use, uint32_t first, uint64_t sectors);
  // Done adding: merges the names of shared data and readies Find.
  void Seal();

  // The owner of sector `lba`. Where extents overlap (a damaged or crafted
  // image), the one added first wins.
  SectorOwner Find(int64_t lba) const;
  std::string PathOf(uint32_t node) const;
  size_t Nodes() const { return nodes_.size(); }
  size_t BytesHeld() const;

 private:
  struct Node {
    uint32_t parent;
    uint32_t nameAt;
    uint32_t nameLength;
  };
  struct Piece {
    uint32_t first;
    uint32_t count;  // sectors of data (File) or of the area
    uint64_t span;   // sectors from `first` to the last one, gaps included
    uint64_t reach;  // after Seal: the furthest end of this and every earlier piece
    int64_t base;
    uint32_t node;
    uint32_t order;  // in which it was added
    uint16_t moreNames;
    uint8_t unit;
    uint8_t gap;
    SectorUse use;
    bool form2;
    bool secondTree;
  };
  // The index of `rel` (sectors from the piece's start) among its data's sectors; -1 for none.
  static int64_t IndexIn(const Piece& p, uint64_t rel);

  std::vector<Node> nodes_;
  std::string names_;
  std::vector<Piece> pieces_;
};

}  // namespace iso9660
