/*
 * Picks the file layer in use, a test's replacement when one is stored and the system's otherwise,
 * and gives the base layer's defaults: streams fail, and batches fall back to one Open or Close
 * per file.
 */
#include "FileLayer.h"

#include <atomic>

namespace platform {
namespace {
// Null means no replacement; the release store pairs with the acquire load, so the scan's threads
// see a test's layer whole.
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

void FileLayer::OpenAhead(AheadFile* files, size_t count, int64_t) {
  for (size_t i = 0; i < count; ++i) {
    files[i].handle = Open(*files[i].file, files[i].size);
    // Nothing is read here, even for a small file.
    files[i].got = NotReadAhead;
  }
}

void FileLayer::CloseAll(const FileHandle* handles, size_t count) {
  // A negative handle means the open failed, so there is nothing to close.
  for (size_t i = 0; i < count; ++i)
    if (handles[i] >= 0) Close(handles[i]);
}

}  // namespace platform
