#include "ScanFolder.h"

#include <algorithm>
#include <vector>

#include "engine/FileReader.h"
#include "platform/PathRules.h"
#include "ScanPool.h"
#include "platform/Folder.h"
#include "platform/Handles.h"

namespace {

using platform::EntryType;
using platform::Folder;
using platform::FolderIdentity;

// Folders held open below the top one. Deeper trees reopen a parent when the walk
// climbs back to it, so a walk needs no more handles at depth 300 than at depth 8.
constexpr size_t HeldLevels = 8;
// What the walk holds at most: those levels and the top, a listing, a folder
// being reopened and the one above it, and a few to spare.
constexpr long WalkHandles = HeldLevels + 1 + 3 + 4;

struct Walk {
  const std::string& mask;
  const FileScanShared& shared;
  ScanView* lines;

  bool Stopping() const {
    return shared.stopRequested != nullptr && shared.stopRequested->load(std::memory_order_relaxed);
  }
};

// Directory, or what the file layer is to open.
using Entry = platform::ListedEntry;

// One folder on the walk's current path.
struct Level {
  size_t pathLength;  // of its path, which the walk's path begins with
  std::string name;  // its name in the folder above (empty for the top)
  std::shared_ptr<Folder> handle;  // none while the walk is far below; files queued keep it open
  FolderIdentity identity;
  std::vector<Entry> entries;
  size_t next = 0;
};

// The matching entries, sorted by name so that a scan lists the same tree the
// same way every time. Dot-directories and links to directories are left out:
// those can lead out of the tree or round in a loop. A link to anything else is
// scanned as a file under its own name. False when the folder could not be
// listed whole; `entries` then holds what was listed.
bool ListEntries(const Folder& folder, const std::string& mask, std::vector<Entry>& entries) {
  // Sifted where they were listed: a folder of a million files must not be held twice.
  const bool whole = platform::ListFolder(folder, mask, entries);
  size_t kept = 0;
  for (Entry& e : entries) {
    if (e.type == EntryType::Unknown && !platform::TypeOf(folder, e.name, e.type)) e.type = EntryType::Unknown;
    if (e.type == EntryType::Directory && e.name.front() == '.') continue;
    if (e.type == EntryType::Link && platform::LinkLeadsToFolder(folder, e.name)) continue;
    if (&entries[kept] != &e) entries[kept] = std::move(e);
    ++kept;
  }
  entries.resize(kept);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return whole;
}

// Scans one file: how it ended, and the bytes checked.
RangeEnd ScanOneFile(const Walk& walk, const platform::FileRef& file) {
  TFileProgress progress(walk.lines);
  TSigFoundInFile signatures(walk.lines);
  walk.lines->ShowFileName(file.path);
  RangeEnd end{OpenOrReadFailed, 0};
  const OpenedFile opened(file);
  if (opened.IsOpen())
    end = ScanOpenedFile(opened, file.path, walk.shared.settings, &progress, &signatures,
                         walk.shared.bytesRead, walk.shared.stopRequested);
  if (auto verdict = FileVerdict(end.result, signatures.Count(), file.path)) walk.lines->AddResult(*verdict);
  return end;
}

// Where the walk puts what it finds, in order: files to scan and lines.
class Output {
 public:
  virtual ~Output() = default;
  // False once the scan is being stopped.
  virtual bool File(const std::shared_ptr<Folder>& folder, const Entry& entry, const std::string& path) = 0;
  virtual void Result(ScanResult result) = 0;
  virtual ScanOutcome Finish(bool walkStopped) = 0;
};

// Scans each file where the walk meets it.
class InPlace final : public Output {
 public:
  explicit InPlace(const Walk& walk) : walk_(walk) {}
  bool File(const std::shared_ptr<Folder>& folder, const Entry& entry, const std::string& path) override {
    const RangeEnd end = ScanOneFile(walk_, {folder.get(), entry.name, path, entry.type});
    bytes_ += end.bytes;
    // Not read to its end, so neither OK nor unreadable.
    if (end.result != Stopped) return true;
    inHand_ = path;
    return false;
  }
  void Result(ScanResult result) override { walk_.lines->AddResult(result); }
  ScanOutcome Finish(bool walkStopped) override { return {walkStopped || !inHand_.empty(), inHand_, bytes_}; }

 private:
  const Walk& walk_;
  std::string inHand_;
  int64_t bytes_ = 0;
};

// Hands each file to a pool of workers; the lines still come in the walk's order.
class Pooled final : public Output {
 public:
  Pooled(const Walk& walk, PoolSize size)
      : pool_(size.workers, static_cast<size_t>(size.workers) * 64, size.folders, walk.shared, walk.lines,
              size.ahead) {}
  bool File(const std::shared_ptr<Folder>& folder, const Entry& entry, const std::string& path) override {
    return pool_.AddFile(folder, entry.name, path, entry.type);
  }
  void Result(ScanResult result) override { pool_.AddResult(std::move(result)); }
  ScanOutcome Finish(bool walkStopped) override { return pool_.Finish(walkStopped); }

 private:
  ScanPool pool_;
};

class TreeWalk {
 public:
  TreeWalk(const Walk& walk, Output& out) : walk_(walk), out_(out) {}

  ScanOutcome Run(Folder top, const std::string& topPath) {
    if (!Push(std::move(top), topPath, {})) return out_.Finish(false);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.entries.size()) {
        Climb();
        continue;
      }
      if (walk_.Stopping()) return out_.Finish(true);
      const Entry& entry = level.entries[level.next++];
      const std::string path = JoinPath(path_, entry.name);
      if (entry.type != EntryType::Directory) {
        if (!out_.File(level.handle, entry, path)) return out_.Finish(true);
        continue;
      }
      Folder sub = platform::OpenSubfolder(*level.handle, entry.name);
      if (!sub.IsOpen()) {
        out_.Result(UnreadableFolderResult(path));
        continue;
      }
      Push(std::move(sub), path, entry.name);
    }
    return out_.Finish(false);
  }

 private:
  // Lists a folder and makes it the deepest level of the walk.
  bool Push(Folder folder, const std::string& path, std::string name) {
    Level level;
    level.pathLength = path.size();
    level.name = std::move(name);
    if (!platform::IdentityOf(folder, level.identity)) {
      out_.Result(UnreadableFolderResult(path));
      return false;
    }
    // Its files would otherwise go missing without a word.
    if (!ListEntries(folder, walk_.mask, level.entries)) out_.Result(UnreadableFolderResult(path));
    path_ = path;
    level.handle = std::make_shared<Folder>(std::move(folder));
    levels_.push_back(std::move(level));
    // Keep the top, which every reopening starts from when all else fails, and
    // the last few levels.
    if (levels_.size() > HeldLevels + 1) levels_[levels_.size() - HeldLevels - 1].handle.reset();
    return true;
  }

  // Leaves the deepest level for the one above, which must be the same folder
  // the walk listed. One that cannot be had again gets its line, and the walk
  // goes on above it; it never goes on in some other folder.
  void Climb() {
    std::shared_ptr<Folder> child = std::move(levels_.back().handle);
    levels_.pop_back();
    while (!levels_.empty()) {
      Level& parent = levels_.back();
      path_.resize(parent.pathLength);
      if (parent.handle) return;
      Folder reopened;
      if (child) reopened = platform::OpenParent(*child, parent.identity);
      if (!reopened.IsOpen()) reopened = ReopenFromAbove(levels_.size() - 1);
      if (reopened.IsOpen()) {
        parent.handle = std::make_shared<Folder>(std::move(reopened));
        return;
      }
      if (parent.next < parent.entries.size()) out_.Result(UnreadableFolderResult(path_));
      child.reset();
      levels_.pop_back();
    }
  }

  // Opens level `at` again by name from the nearest level above it that is held,
  // checking every folder on the way against what the walk saw there.
  Folder ReopenFromAbove(size_t at) {
    size_t from = at;
    while (from > 0 && !levels_[from - 1].handle) --from;
    if (from == 0) return Folder();
    Folder folder;
    const Folder* above = levels_[from - 1].handle.get();
    for (size_t k = from; k <= at; ++k) {
      Folder next = platform::OpenSubfolder(*above, levels_[k].name);
      FolderIdentity seen;
      if (!next.IsOpen() || !platform::IdentityOf(next, seen) || !(seen == levels_[k].identity))
        return Folder();
      folder = std::move(next);
      above = &folder;
    }
    return folder;
  }

  const Walk& walk_;
  Output& out_;
  std::vector<Level> levels_;
  // The deepest level's path, which every level's path begins with: one copy,
  // so that a deep walk's memory grows with its depth, not with its square.
  std::string path_;
};

}  // namespace

ScanOutcome ScanFolderAt(platform::Folder folder, const std::string& path, const std::string& mask,
                         const FileScanShared& shared, ScanView* lines, int jobs) {
  if (lines == nullptr || !folder.IsOpen()) return {};
  const Walk walk{mask, shared, lines};
  const PoolSize size = jobs > 1 ? PoolSizeHere(jobs) : PoolSize{};
  if (size.workers <= 1) {
    InPlace out(walk);
    return TreeWalk(walk, out).Run(std::move(folder), path);
  }
  Pooled out(walk, size);
  return TreeWalk(walk, out).Run(std::move(folder), path);
}

PoolSize PoolSizeHere(int jobs) { return PoolSizeWithin(jobs, platform::FreeHandles() - WalkHandles); }

int JobsWithinHandleLimit(int jobs) { return jobs > 1 ? PoolSizeHere(jobs).workers : jobs; }

ScanOutcome ScanNamedFile(std::shared_ptr<platform::Folder> folder, const std::string& path,
                          platform::EntryType type, const std::string& shownPath, const FileScanShared& shared, ScanView* lines, int jobs) {
  if (lines == nullptr) return {};
  const std::string mask;
  const Walk walk{mask, shared, lines};
  if (walk.Stopping()) return {true, {}};
  const PoolSize size = jobs > 1 ? PoolSizeHere(jobs) : PoolSize{};
  if (size.workers > 1) {
    // A file large enough keeps every worker busy with its ranges.
    ScanPool pool(size.workers, 1, 1, shared, lines);
    pool.AddFile(std::move(folder), path, shownPath, type, true);
    return pool.Finish(false);
  }
  platform::FileRef file{folder.get(), path, shownPath, type};
  file.named = true;
  const RangeEnd end = ScanOneFile(walk, file);
  if (end.result == Stopped) return {true, shownPath, end.bytes};
  return {false, {}, end.bytes};
}

ScanOutcome ScanFolder(const std::string& mask, const FileScanShared& shared, ScanView* lines, int jobs) {
  const std::string here = platform::CurrentFolderPath();
  if (here.empty()) return {};  // nothing here could be named in a line
  return ScanFolderAt(platform::OpenFolder({}), here, mask, shared, lines, jobs);
}
