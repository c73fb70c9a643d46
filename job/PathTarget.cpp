#include "PathTarget.h"

#include "platform/PathRules.h"
#include "platform/Console.h"

PathTarget WhatPathNames(const std::string& path, platform::EntryType known) {
  using platform::EntryType;
  EntryType type = known;
  if (type == EntryType::Unknown && !platform::TypeOfPath(path, type)) {
    // A wildcard makes it a mask even where its folder holds nothing that matches.
    if (MaskPart(path).find_first_of("*?") != std::string::npos)
      return {PathTarget::Kind::Masked, EntryType::Unknown, {}};
    std::string why = platform::WhyNothingAt(path);
    if (why.empty()) return {PathTarget::Kind::Masked, EntryType::Unknown, {}};
    return {PathTarget::Kind::Nothing, EntryType::Unknown, std::move(why)};
  }
  // One look tells a file from a folder; a link needs a second, to its end.
  if (type == EntryType::Directory || (type == EntryType::Link && known == EntryType::Unknown && platform::IsFolder(path)))
    return {PathTarget::Kind::Folder, EntryType::Directory, {}};
  // Named directly, a device or socket (or a link to one) gets a line saying so:
  // reading /dev/zero or a terminal would never end, and opening some devices acts on them.
  if (type == EntryType::Other || type == EntryType::Link) {
    std::string why = platform::WhyNotAFile(path);
    if (!why.empty()) return {PathTarget::Kind::NotAFile, type, std::move(why)};
  }
  return {PathTarget::Kind::File, type, {}};
}
