#pragma once
// Folders held open while a walk is inside them. Everything the walk opens is
// opened relative to such a handle, so that a folder renamed or replaced by a link
// meanwhile cannot send the walk somewhere else, and a path of any length stays
// reachable.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What a listing says an entry is. A link is not followed by the listing.
enum class EntryType : uint8_t { Unknown, Regular, Directory, Link, Fifo, Other };

// Which folder a handle holds, to tell it again after it was closed and reopened.
struct FolderIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

// A folder held open; closed when the object goes.
class Folder {
 public:
  Folder() = default;
  explicit Folder(intptr_t native) : native_(native) {}
  ~Folder() { Close(); }
  Folder(Folder&& other) noexcept : native_(other.native_) { other.native_ = -1; }
  Folder& operator=(Folder&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = other.native_;
      other.native_ = -1;
    }
    return *this;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool IsOpen() const { return native_ >= 0; }
  intptr_t Native() const { return native_; }
  void Close();

 private:
  intptr_t native_ = -1;
};

// A folder named by a path the user gave; "" is the current folder. A link is
// followed, since the user named it.
Folder OpenFolder(const std::string& path);
// The entry `name` of `parent`, only if it is a folder itself and not a link.
Folder OpenSubfolder(const Folder& parent, const std::string& name);
// The parent of `child`, only if it is still the folder known as `expected`.
Folder OpenParent(const Folder& child, const FolderIdentity& expected);
bool IdentityOf(const Folder& folder, FolderIdentity& identity);

// What `name` in `folder` is, without following a link. False when it does not
// exist or cannot be looked at.
bool TypeOf(const Folder& folder, const std::string& name, EntryType& type);
// The same for an entry named by its path alone.
bool TypeOfPath(const std::string& path, EntryType& type);
// True when `path` leads to a folder, through links.
bool IsFolder(const std::string& path);
// True when `path` leads to a regular file, through links.
bool IsRegularFile(const std::string& path);
// Why what `path` leads to (through links; "-": standard input) can never be
// read as a file the user named: a character device, a socket. Empty for what
// can (a file, a folder, a pipe or FIFO, a block device) or what is not there.
std::string WhyNotAFile(const std::string& path);
// True when the link `name` in `folder` leads to a folder.
bool LinkLeadsToFolder(const Folder& folder, const std::string& name);

struct ListedEntry {
  std::string name;
  EntryType type;
};

// The entries of `folder` but "." and "..", those whose names match `mask` by
// the system's own wildcard rules (an empty mask matches nothing), with their type
// as the listing gives it (Unknown where it gives none). False when the folder
// could not be listed whole (out of handles, a read error); `entries` then holds
// what was listed.
bool ListFolder(const Folder& folder, const std::string& mask, std::vector<ListedEntry>& entries);

// The current directory's path, or empty when it has none (it was removed, or
// its path cannot be had).
std::string CurrentFolderPath();

// The full path the system makes of a relative `path` where only the system knows
// the way: on Windows from its current folder of each drive ("E:x" from drive E's).
// `path` itself when it cannot, and always on POSIX, which has no such folders.
std::string FullPath(const std::string& path);

}  // namespace platform
