#include "BufferLease.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr std::align_val_t Alignment{64};
// As many as scans run at once, at most: the window's and the command line's
// workers are far fewer.
constexpr size_t KeptBuffers = 64;

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: a scan may still give a buffer back while the program ends.
std::vector<std::pair<size_t, uint8_t*>>& Kept() {
  static auto* kept = new std::vector<std::pair<size_t, uint8_t*>>();
  return *kept;
}

}  // namespace

BufferLease::BufferLease(size_t bytes) : bytes_(bytes), data_(nullptr) {
  {
    std::lock_guard lock(Lock());
    auto& kept = Kept();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->first != bytes) continue;
      data_ = it->second;
      kept.erase(it);
      return;
    }
  }
  data_ = static_cast<uint8_t*>(::operator new(bytes, Alignment));
}

BufferLease::~BufferLease() {
  {
    std::lock_guard lock(Lock());
    auto& kept = Kept();
    if (kept.size() < KeptBuffers) {
      kept.emplace_back(bytes_, data_);
      return;
    }
  }
  ::operator delete(data_, Alignment);
}
