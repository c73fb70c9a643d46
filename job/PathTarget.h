#pragma once
// What a path given to a scan names, decided in one place for the window, its
// drops and the command line.
#include <string>

#include "platform/Folder.h"

struct PathTarget {
  enum class Kind {
    File,     // an entry that is no folder: that file alone, whatever characters its name holds
    Folder,   // a folder, or a link to one: the folder whole
    Masked,   // a folder part and a name or mask to match in it
    Nothing,  // names no entry and holds no wildcard
    NotAFile, // names a character device or a socket, which is never read
  };
  Kind kind = Kind::Masked;
  // For a File, what the file layer is to open; for a Folder, Directory.
  platform::EntryType type = platform::EntryType::Unknown;
  // For Nothing: why, in the system's words ("No such file or directory", "File
  // name too long"); for NotAFile, what it is instead.
  std::string why;
};

// `known`, when not Unknown, is what the caller already found at the path, so
// that it is not looked at again.
PathTarget WhatPathNames(const std::string& path, platform::EntryType known = platform::EntryType::Unknown);
