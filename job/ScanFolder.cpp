#include "ScanFolder.h"

#include <algorithm>
#include <vector>

#include "PathRules.h"
#include "platform/Folder.h"

namespace {

using platform::EntryType;
using platform::Folder;
using platform::FolderIdentity;

// Folders held open below the top one. Deeper trees reopen a parent when the walk
// climbs back to it, so a walk needs no more handles at depth 300 than at depth 8.
constexpr size_t HeldLevels = 8;

struct Walk {
  const std::string& mask;
  ModeMask modeMask;
  ScanView* lines;
  const std::atomic<bool>* stopRequested;

  bool Stopping() const {
    return stopRequested != nullptr && stopRequested->load(std::memory_order_relaxed);
  }
};

struct Entry {
  std::string name;
  EntryType type;  // Directory, or what the file layer is to open
};

// One folder on the walk's current path.
struct Level {
  std::string path;  // as the lines show it
  std::string name;  // its name in the folder above (empty for the top)
  Folder handle;     // closed while the walk is far below
  FolderIdentity identity;
  std::vector<Entry> entries;
  size_t next = 0;
};

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

// The matching entries, sorted by name so that a scan lists the same tree the
// same way every time. Dot-directories and links to directories are left out:
// those can lead out of the tree or round in a loop. A link to anything else is
// scanned as a file under its own name. False when the folder could not be
// listed whole; `entries` then holds what was listed.
bool ListEntries(const Folder& folder, const std::string& mask, std::vector<Entry>& entries) {
  std::vector<platform::ListedEntry> listed;
  const bool whole = platform::ListFolder(
      folder, [&](const std::string& name) { return MatchesMask(name, mask); }, listed);
  for (platform::ListedEntry& e : listed) {
    EntryType type = e.type;
    if (type == EntryType::Unknown && !platform::TypeOf(folder, e.name, type)) type = EntryType::Unknown;
    if (type == EntryType::Directory && e.name.front() == '.') continue;
    if (type == EntryType::Link && platform::LinkLeadsToFolder(folder, e.name)) continue;
    entries.push_back({std::move(e.name), type});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return whole;
}

// Scans one file; false when the scan was stopped in it.
bool ScanOneFile(const Walk& walk, const platform::FileRef& file) {
  TFileProgress progress(walk.lines);
  TSigFoundInFile signatures(walk.lines);
  walk.lines->ShowFileName(file.path);
  const int64_t r = ScanFile(file, walk.modeMask, &progress, &signatures, walk.stopRequested);
  if (r == Stopped) return false;  // not read to its end, so neither OK nor unreadable
  if (r == OpenOrReadFailed) {
    walk.lines->AddResult(UnreadableFileResult(file.path));
  } else if (r == ReachedEnd && signatures.Count() == 0) {
    walk.lines->AddResult(OkResult(file.path));
  }
  return true;
}

class TreeWalk {
 public:
  explicit TreeWalk(const Walk& walk) : walk_(walk) {}

  ScanOutcome Run(Folder top, const std::string& topPath) {
    if (!Push(std::move(top), topPath, {})) return {};
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.entries.size()) {
        Climb();
        continue;
      }
      if (walk_.Stopping()) return {true, {}};
      const Entry& entry = level.entries[level.next++];
      const std::string path = Join(level.path, entry.name);
      if (entry.type != EntryType::Directory) {
        if (!ScanOneFile(walk_, {&level.handle, entry.name, path, entry.type})) return {true, path};
        continue;
      }
      Folder sub = platform::OpenSubfolder(level.handle, entry.name);
      if (!sub.IsOpen()) {
        walk_.lines->AddResult(UnreadableFolderResult(path));
        continue;
      }
      Push(std::move(sub), path, entry.name);
    }
    return {};
  }

 private:
  // Lists a folder and makes it the deepest level of the walk.
  bool Push(Folder folder, std::string path, std::string name) {
    Level level;
    level.path = std::move(path);
    level.name = std::move(name);
    if (!platform::IdentityOf(folder, level.identity)) {
      walk_.lines->AddResult(UnreadableFolderResult(level.path));
      return false;
    }
    // Its files would otherwise go missing without a word.
    if (!ListEntries(folder, walk_.mask, level.entries))
      walk_.lines->AddResult(UnreadableFolderResult(level.path));
    level.handle = std::move(folder);
    levels_.push_back(std::move(level));
    // Keep the top, which every reopening starts from when all else fails, and
    // the last few levels.
    if (levels_.size() > HeldLevels + 1) levels_[levels_.size() - HeldLevels - 1].handle.Close();
    return true;
  }

  // Leaves the deepest level for the one above, which must be the same folder
  // the walk listed. One that cannot be had again gets its line, and the walk
  // goes on above it; it never goes on in some other folder.
  void Climb() {
    Folder child = std::move(levels_.back().handle);
    levels_.pop_back();
    while (!levels_.empty()) {
      Level& parent = levels_.back();
      if (parent.handle.IsOpen()) return;
      if (child.IsOpen()) parent.handle = platform::OpenParent(child, parent.identity);
      if (!parent.handle.IsOpen()) parent.handle = ReopenFromAbove(levels_.size() - 1);
      if (parent.handle.IsOpen()) return;
      if (parent.next < parent.entries.size()) walk_.lines->AddResult(UnreadableFolderResult(parent.path));
      child = Folder();
      levels_.pop_back();
    }
  }

  // Opens level `at` again by name from the nearest level above it that is held,
  // checking every folder on the way against what the walk saw there.
  Folder ReopenFromAbove(size_t at) {
    size_t from = at;
    while (from > 0 && !levels_[from - 1].handle.IsOpen()) --from;
    if (from == 0) return Folder();
    Folder folder;
    const Folder* above = &levels_[from - 1].handle;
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
  std::vector<Level> levels_;
};

}  // namespace

ScanOutcome ScanFolderAt(platform::Folder folder, const std::string& path, const std::string& mask,
                         ModeMask modeMask, ScanView* lines,
                         const std::atomic<bool>* stopRequested) {
  if (lines == nullptr || !folder.IsOpen()) return {};
  const Walk walk{mask, modeMask, lines, stopRequested};
  return TreeWalk(walk).Run(std::move(folder), path);
}

ScanOutcome ScanNamedFile(const std::string& path, platform::EntryType type,
                          const std::string& shownPath, ModeMask modeMask, ScanView* lines,
                          const std::atomic<bool>* stopRequested) {
  if (lines == nullptr) return {};
  const std::string mask;
  const Walk walk{mask, modeMask, lines, stopRequested};
  if (walk.Stopping()) return {true, {}};
  if (!ScanOneFile(walk, {nullptr, path, shownPath, type})) return {true, shownPath};
  return {};
}

ScanOutcome ScanFolder(const std::string& mask, ModeMask modeMask, ScanView* lines,
                       const std::atomic<bool>* stopRequested) {
  const std::string here = platform::CurrentFolderPath();
  if (here.empty()) return {};  // nothing here could be named in a line
  return ScanFolderAt(platform::OpenFolder({}), here, mask, modeMask, lines, stopRequested);
}
