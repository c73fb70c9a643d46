#pragma once
// One result of a scan, in fields: every line a scan can produce, from the walk,
// the files and the disc images alike. Views render it, as a line for people or
// as an object for programs; nothing reaches a view as bare text.
#include <cstdint>
#include <string>

struct ScanResult {
  enum class Kind {
    Signature,         // path, offset, mode; in a disc image also lba, sectorByte, area, modeName
    MissingSync,       // path, offset and lba of a raw sector that does not open with a sync field
    TooMany,           // path: the file's 101st find, after which it was not read on
    Ok,                // path: a clean file or image
    UnreadableFile,    // path, and a reason where one is known
    UnreadableFolder,  // path
    NotChecked,        // path of the cue sheet, track: an audio track
    UnreadableImage,   // path, reason: an image or data track that cannot be checked
    BadSheet,          // path, sheetLine (0 when no line is to blame), reason
    Missing,           // path as the user gave it, reason: a PATH or list entry that names nothing
    UnreadableList,    // path of a list of paths as given ("-": standard input), reason: read no further
    Stop,              // the scan was stopped: path of the file cut short, or empty between files
  };
  Kind kind = Kind::Ok;
  std::string path;     // full path as bytes (Missing: as given)
  int64_t offset = -1;  // a signature's file offset
  int32_t mode = 0;     // a signature's mode: 1 or 2
  // For a find in a disc image: the sector on the disc, the run's first byte in
  // it, the area of the sector it starts in, and the sector's mode and form by
  // the names users know.
  int64_t lba = -1;
  int32_t sectorByte = -1;
  std::string area;
  std::string modeName;
  int32_t track = 0;      // NotChecked
  int32_t sheetLine = 0;  // BadSheet
  std::string reason;     // UnreadableImage, BadSheet, UnreadableFile; Missing: why, in the system's words
};

// Results that say a path was not checked to its end: they count as unreadable
// in a run's totals and make its exit status 2.
bool IsFailure(const ScanResult& result);
// Results that say a signature was found.
bool IsFind(const ScanResult& result);
