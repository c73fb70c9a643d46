#include "FileLayer.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<FileLayer*> replaced{nullptr};
}  // namespace

FileLayer& Files() {
  FileLayer* layer = replaced.load(std::memory_order_acquire);
  return layer != nullptr ? *layer : SystemFiles();
}

void SetFilesForTesting(FileLayer* layer) { replaced.store(layer, std::memory_order_release); }

}  // namespace platform

namespace platform {

int64_t FileLayer::ReadStream(FileHandle, void*, int64_t, const std::atomic<bool>*) { return -1; }

}  // namespace platform
