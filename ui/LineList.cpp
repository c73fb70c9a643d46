#include "LineList.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Memory.h"

namespace {
// Blocks start at a page, as most lists are short, and double up to this.
constexpr size_t FirstBlock = 4 << 10;
constexpr size_t LargestBlock = 1 << 20;
// A list appended with fewer bytes is copied: its blocks would hold more room
// than lines.
constexpr size_t AdoptFrom = 256 << 10;
// Below this, what a cleared list frees is not worth a trip to the system.
constexpr size_t WorthReturning = 8 << 20;
}  // namespace

std::vector<std::string> TLineList::Lines() const {
  std::vector<std::string> all;
  all.reserve(Count());
  for (size_t i = 0; i < Count(); ++i) all.emplace_back((*this)[i]);
  return all;
}

void TLineList::Add(std::string_view line) {
  if (blocks_.empty() || blocks_.back().memory.Size() - blocks_.back().used < line.size()) {
    const size_t next = blocks_.empty() ? FirstBlock : std::min(LargestBlock, 2 * blocks_.back().memory.Size());
    blocks_.push_back({platform::PageBlock(std::max(next, (line.size() + FirstBlock - 1) / FirstBlock * FirstBlock)), 0});
  }
  Block& block = blocks_.back();
  refs_.push_back({static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(block.used),
                   static_cast<uint32_t>(line.size())});
  if (!line.empty()) std::memcpy(block.memory.Data() + block.used, line.data(), line.size());
  block.used += line.size();
  bytes_ += line.size();
}

void TLineList::Append(TLineList&& more) {
  if (Empty()) {
    *this = std::move(more);
  } else if (more.bytes_ < AdoptFrom) {
    for (size_t i = 0; i < more.Count(); ++i) Add(more[i]);
  } else {
    // Large: its blocks join ours as they are, and no byte is copied.
    const auto base = static_cast<uint32_t>(blocks_.size());
    for (Block& block : more.blocks_) blocks_.push_back(std::move(block));
    for (const Ref& r : more.refs_) refs_.push_back({r.block + base, r.offset, r.size});
    bytes_ += more.bytes_;
  }
  more = TLineList();
}

void TLineList::Clear() {
  const bool much = bytes_ + refs_.size() * sizeof(Ref) >= WorthReturning;
  *this = TLineList();
  if (much) platform::ReturnFreedMemory();
}

bool TLineList::WriteLog(const platform::WriteBytes& write) const {
  // Gathered into sizeable chunks: a million short lines are not a million writes.
  constexpr size_t ChunkSize = 1 << 16;
  std::string chunk;
  chunk.reserve(ChunkSize + 512);
  for (size_t i = 0; i < Count(); ++i) {
    chunk += (*this)[i];
    chunk += "\r\n";
    if (chunk.size() >= ChunkSize) {
      if (!write(chunk)) return false;
      chunk.clear();
    }
  }
  return chunk.empty() || write(chunk);
}
