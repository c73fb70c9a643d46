#include "FileSplit.h"

#include <algorithm>

#include "results/ResultLines.h"

namespace {

struct Find {
  int64_t position;
  int32_t mode;
};

}  // namespace

struct FileSplit::Slot {
  std::vector<Find> finds;
  RangeEnd end{ReachedEnd, 0};
  bool scanned = false;
};

// A range's finds, kept until the ranges before it are merged. More than 101
// in one range can never be listed, so the range stops there.
class FileSplit::Finds final : public SigFoundInFileEvent {
 public:
  explicit Finds(std::vector<Find>& finds) : finds_(finds) {}
  int32_t SigFound(const std::string&, int64_t position, int32_t mode) override {
    finds_.push_back({position, mode});
    return finds_.size() <= static_cast<size_t>(FindsPerFile) ? 1 : 0;
  }

 private:
  std::vector<Find>& finds_;
};

// Only the range after everything merged moves the gauge: it shows the part
// read without gaps from the start.
class FileSplit::FrontProgress final : public FileProgressEvent {
 public:
  FrontProgress(const std::atomic<int64_t>& front, int64_t index, std::atomic<int32_t>* percent)
      : front_(front), index_(index), percent_(percent) {}
  void FileProgress(int32_t percent) override {
    if (percent_ != nullptr && front_.load(std::memory_order_relaxed) == index_)
      percent_->store(percent, std::memory_order_relaxed);
  }

 private:
  const std::atomic<int64_t>& front_;
  int64_t index_;
  std::atomic<int32_t>* percent_;
};

FileSplit::FileSplit(std::shared_ptr<const OpenedFile> file, std::string path, SigFoundInFileEvent* signatures,
                     std::atomic<int32_t>* percent, size_t ahead)
    : file_(std::move(file)),
      path_(std::move(path)),
      signatures_(signatures),
      percent_(percent),
      size_(file_->size()),
      // Cut at the size seen at the open; the last range reads on to wherever
      // the file ends by then, so one that grows or shrinks meanwhile is read
      // as the scan in one go reads it.
      ranges_(std::max<int64_t>(1, size_ / SplitRangeBytes)) {
  slots_.resize(std::max<size_t>(ahead, 1));
  for (auto& slot : slots_) slot = std::make_unique<Slot>();
  if (percent_ != nullptr) percent_->store(0, std::memory_order_relaxed);
}

FileSplit::~FileSplit() = default;

FileSplit::Slot& FileSplit::SlotOf(int64_t index) {
  return *slots_[static_cast<size_t>(index) % slots_.size()];
}

bool FileSplit::Claim(Part& part) {
  if (ended_ || next_ == ranges_ || next_ - front_.load(std::memory_order_relaxed) >= static_cast<int64_t>(slots_.size()))
    return false;
  part.index = next_++;
  part.range.begin = part.index * SplitRangeBytes;
  part.range.end = part.index + 1 == ranges_ ? -1 : part.range.begin + SplitRangeBytes;
  Slot& slot = SlotOf(part.index);
  slot.finds.clear();
  slot.scanned = false;
  ++out_;
  return true;
}

void FileSplit::Scan(const Part& part, const ScanSettings& settings, std::atomic<int64_t>* bytesRead,
                     const std::atomic<bool>* stop) {
  Slot& slot = SlotOf(part.index);
  Finds finds(slot.finds);
  FrontProgress progress(front_, part.index, percent_);
  slot.end = ScanRange(*file_, path_, part.range, settings, &progress, &finds, bytesRead, stop);
}

void FileSplit::Merge(const Part& part) {
  --out_;
  SlotOf(part.index).scanned = true;
  if (ended_) return;
  for (int64_t front = front_.load(std::memory_order_relaxed); front < next_; ++front) {
    Slot& slot = SlotOf(front);
    if (!slot.scanned) return;
    for (const Find& find : slot.finds) {
      if (signatures_ != nullptr && signatures_->SigFound(path_, find.position, find.mode) != 0) continue;
      // The find the file stops at: the blocks before its own were checked.
      End(find.position, find.position / BlockSize * BlockSize);
      return;
    }
    if (slot.end.result != RangeRead) {
      End(slot.end.result, bytes_ + slot.end.bytes);
      return;
    }
    bytes_ += slot.end.bytes;
    // The gauge first, then the front: the next range's own reports come after.
    if (percent_ != nullptr) percent_->store(ProgressPercent(bytes_, size_), std::memory_order_relaxed);
    front_.store(front + 1, std::memory_order_relaxed);
  }
}

void FileSplit::End(int64_t outcome, int64_t bytes) {
  ended_ = true;
  outcome_ = outcome;
  bytes_ = bytes;
}
