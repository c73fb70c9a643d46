#pragma once
// The result list's lines, each as its exact bytes, packed into blocks of pages:
// a million lines cost their bytes and a few more per line, not an allocation
// each; growing never moves the lines already there; and a list that is
// cleared gives its pages back to the system. The list boxes of
// every toolkit draw from here; they hold no copy.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Memory.h"
#include "platform/ReplaceFile.h"

class TLineList {
 public:
  TLineList() = default;
  TLineList(TLineList&&) noexcept = default;
  TLineList& operator=(TLineList&&) noexcept = default;

  size_t Count() const { return refs_.size(); }
  bool Empty() const { return refs_.empty(); }
  std::string_view operator[](size_t index) const {
    const Ref& r = refs_[index];
    return {blocks_[r.block].memory.Data() + r.offset, r.size};
  }
  // A copy of every line, for comparisons.
  std::vector<std::string> Lines() const;

  void Add(std::string_view line);
  // Takes all of `more`, which is left empty.
  void Append(TLineList&& more);
  // Gives the memory back to the system too, when there was much of it.
  void Clear();

  // The log file's contents: each line's bytes followed by CR LF, nothing else.
  bool WriteLog(const platform::WriteBytes& write) const;

 private:
  struct Ref {
    uint32_t block;
    uint32_t offset;
    uint32_t size;
  };
  struct Block {
    platform::PageBlock memory;
    size_t used = 0;
  };
  std::vector<Block> blocks_;
  std::deque<Ref> refs_;  // grows without moving what it holds: no pause at a million lines
  size_t bytes_ = 0;
};
