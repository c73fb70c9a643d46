#include "PathTarget.h"

#include "platform/PathRules.h"
#include "platform/Console.h"

PathTarget WhatPathNames(const std::string& path, platform::EntryType known) {
  using platform::EntryType;
  EntryType type = known;
  if (type == EntryType::Unknown && !platform::TypeOfPath(path, type)) {
    // A wildcard makes it a mask even where its folder holds nothing that matches.
    if (MaskPart(path).find_first_of("*?") != std::string::npos || !platform::NothingAt(path))
      return {PathTarget::Kind::Masked, EntryType::Unknown};
    return {PathTarget::Kind::Nothing, EntryType::Unknown};
  }
  // One look tells a file from a folder; a link needs a second, to its end.
  if (type == EntryType::Directory || (type == EntryType::Link && known == EntryType::Unknown && platform::IsFolder(path)))
    return {PathTarget::Kind::Folder, EntryType::Directory};
  return {PathTarget::Kind::File, type};
}
