#include "ReadAhead.h"

#include <system_error>

ReadAhead::ReadAhead(platform::FileHandle handle, int64_t size, int64_t chunkSize, Want want, Fill fill)
    : handle_(handle), size_(size), chunkSize_(chunkSize), want_(want), fill_(fill) {
  // Aligned as the reader's own chunk is: the matcher's loads then never split a line.
  buffers_.reset(new (std::align_val_t{64}) uint8_t[static_cast<size_t>(chunkSize_) * Slots]);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Out of threads: the scan reads for itself.
  }
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::Run() {
  int64_t offset = 0;
  for (int k = 0;; ++k) {
    Slot& slot = slots_[k % Slots];
    {
      std::unique_lock lock(mutex_);
      // A slot is free again once the matcher has asked for the chunk after it.
      changed_.wait(lock, [&] { return cancelled_ || k - taken_ < Slots - 1; });
      if (cancelled_) break;
    }
    const int64_t want = want_(offset, size_);
    const int64_t got = fill_(handle_, buffers_.get() + (k % Slots) * chunkSize_, want, offset, size_);
    {
      std::lock_guard lock(mutex_);
      slot = {offset, got, true};
    }
    changed_.notify_all();
    if (got >= 0 && got < want) break;  // the end of the file
    offset += want;
  }
  std::lock_guard lock(mutex_);
  readerDone_ = true;
  changed_.notify_all();
}

int64_t ReadAhead::Next(int64_t offset, const uint8_t*& data) {
  const int k = taken_;
  Slot& slot = slots_[k % Slots];
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return slot.filled || readerDone_; });
  if (!slot.filled || slot.offset != offset) return -1;
  const int64_t got = slot.got;
  slot.filled = false;
  ++taken_;
  lock.unlock();
  changed_.notify_all();
  data = buffers_.get() + (k % Slots) * chunkSize_;
  return got;
}
